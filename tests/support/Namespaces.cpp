/*
 * Builds a host and a peer network namespace joined by a veth pair and moves the constructing
 * thread into the host one, so that code under test sees only that side. Work for the peer runs
 * through InPeer, which enters its namespace for one action and comes back; sockets made there can
 * then be used from outside. On top of this come a name server in the peer that stays silent or
 * answers late, senders of multicast and MLD queries, and packet captures whose frames are parsed
 * by hand. Teardown runs in a fixed order: answering thread, server socket, the thread's return,
 * then the namespaces.
 */
#include "Namespaces.h"

#include "NamespaceCommands.h"

#include "platform/UniqueDescriptor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

in6_addr address(const char* text)
{
    // Text that is not an IPv6 address leaves the result all zeros, the unspecified address,
    // without any error.
    in6_addr result{};
    inet_pton(AF_INET6, text, &result);
    return result;
}

// Steps through the Ethernet, IPv6 and optional hop-by-hop headers to the report's records.
// Anything that is not an MLDv2 report gives an empty list, including the length of 0 that
// receiveFrame returns on a timeout.
std::vector<MldRecord> parseReport(const unsigned char* frame, size_t length, std::chrono::system_clock::time_point at)
{
    constexpr size_t ethernet = 14;
    constexpr size_t ipv6Header = 40;
    constexpr int hopByHop = 0;
    constexpr int icmpv6 = 58;
    constexpr int mldv2Report = 143;
    // Bytes 12 and 13 hold the EtherType, 0x86dd for IPv6. The length is tested first, so a short
    // frame's bytes are not read.
    if (length < ethernet + ipv6Header || frame[12] != 0x86 || frame[13] != 0xdd)
        return {};
    size_t offset = ethernet + ipv6Header;
    int next = frame[ethernet + 6];
    // MLD messages carry a Router Alert in a hop-by-hop header, so ICMPv6 usually comes second.
    // The header's length byte counts units of 8 bytes beyond the first 8: 0 means 8 bytes, 1
    // means 16.
    if (next == hopByHop && offset + 2 <= length) {
        next = frame[offset];
        offset += (frame[offset + 1] + 1u) * 8u;
    }
    if (next != icmpv6 || offset + 8 > length || frame[offset] != mldv2Report)
        return {};
    const size_t recordCount = (frame[offset + 6] << 8) | frame[offset + 7];
    offset += 8;
    std::vector<MldRecord> records;
    // The counts are only what the packet claims, so each step also checks that its bytes lie
    // within the frame. A record's fixed part is 20 bytes: type, auxiliary length, source count
    // and the 16-byte group.
    for (size_t i = 0; i < recordCount && offset + 20 <= length; ++i) {
        MldRecord record{frame[offset], {}, {}, at};
        // The auxiliary length is given in 32-bit words, hence the factor 4. That data follows the
        // sources and is skipped to reach the next record.
        const size_t auxiliary = frame[offset + 1] * 4u;
        const size_t sourceCount = (frame[offset + 2] << 8) | frame[offset + 3];
        std::memcpy(&record.Group, frame + offset + 4, 16);
        offset += 20;
        for (size_t s = 0; s < sourceCount && offset + 16 <= length; ++s, offset += 16) {
            in6_addr source;
            std::memcpy(&source, frame + offset, 16);
            record.Sources.push_back(source);
        }
        offset += auxiliary;
        records.push_back(record);
    }
    return records;
}

// A packet socket on the interface of the calling thread's namespace, seeing every
// frame of the protocol that arrives, with the kernel's stamp of when it passed.
// Of IPv6 only, it sees what the ingress filters let through; of every protocol,
// it sees frames before them, and the frames the interface sends too.
int openCapture(int interfaceIndex, uint16_t protocol = ETH_P_IPV6)
{
    const int capture = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(protocol));
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(protocol);
    link.sll_ifindex = interfaceIndex;
    // 50,000 microseconds: a read returns after at most 50 ms without a frame, which lets the
    // capture loops look at their deadline again.
    const timeval wait{0, 50000};
    // receiveFrame relies on this option and throws for a frame that has no stamp.
    const int stamped = 1;
    if (capture < 0 || bind(capture, reinterpret_cast<sockaddr*>(&link), sizeof link) != 0
        || setsockopt(capture, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0
        || setsockopt(capture, SOL_SOCKET, SO_TIMESTAMPNS, &stamped, sizeof stamped) != 0) {
        if (capture >= 0)
            close(capture);
        throw std::runtime_error("cannot capture on interface " + std::to_string(interfaceIndex));
    }
    return capture;
}

} // namespace

// Answers the DNS queries that reach a bound UDP socket, each only after a delay:
// the AAAA query for one name with one address, every other query with "no such
// name". Stops and joins its thread when it goes; the socket stays the caller's.
class SlowNameServer {
public:
    SlowNameServer(int socket, std::string name, const std::string& address, std::chrono::milliseconds delay);
    ~SlowNameServer();
    SlowNameServer(const SlowNameServer&) = delete;
    SlowNameServer& operator=(const SlowNameServer&) = delete;

    // How many answers it has sent so far.
    int AnswersGiven() const { return answers_.load(); }

private:
    void serve();

    int socket_;
    // An eventfd that becomes readable when the server is to stop; both polls in serve() watch it.
    int stop_;
    // Compared as it stands with a name that readQuestion has lowered and stripped of its final
    // dot, so it must be given in that form.
    std::string name_;
    unsigned char address_[16];
    std::chrono::milliseconds delay_;
    // Incremented by the serving thread while the test's thread reads it.
    std::atomic<int> answers_{0};
    // Started at the end of the constructor, when the members that serve() uses are set.
    std::thread thread_;
};

namespace {

constexpr size_t dnsHeaderLength = 12;
constexpr int typeAaaa = 28;
constexpr int noSuchName = 3;

// The queried name, in lower case and without the final dot, its type and where
// the question ends; false when the query is malformed.
bool readQuestion(const unsigned char* query, size_t length, std::string& name, size_t& end, int& type)
{
    // A name is a row of labels, each a length byte and its characters, ended by a zero byte. For
    // example.com the offset goes from 12 to 20 to 24, where the zero stands, and the question
    // ends at 29.
    size_t offset = dnsHeaderLength;
    while (offset < length && query[offset] != 0) {
        const size_t label = query[offset];
        // A plain label has at most 63 bytes; larger values mark compression pointers, which are
        // not followed here.
        if (label > 63 || offset + 1 + label > length)
            return false;
        if (!name.empty())
            name += '.';
        for (size_t i = 1; i <= label; ++i)
            name += static_cast<char>(std::tolower(query[offset + i]));
        offset += 1 + label;
    }
    // The zero byte, two bytes of type and two of class must still fit.
    if (offset + 5 > length)
        return false;
    type = query[offset + 1] << 8 | query[offset + 2];
    end = offset + 5;
    return true;
}

} // namespace

SlowNameServer::SlowNameServer(
    int socket, std::string name, const std::string& address, std::chrono::milliseconds delay)
    : socket_(socket)
    , stop_(eventfd(0, EFD_CLOEXEC))
    , name_(std::move(name))
    , delay_(delay)
{
    if (stop_ < 0 || inet_pton(AF_INET6, address.c_str(), address_) != 1)
        throw std::runtime_error("cannot start the slow name server");
    thread_ = std::thread([this] { serve(); });
}

SlowNameServer::~SlowNameServer()
{
    // Nobody reads the eventfd, so it stays readable and wakes whichever poll the thread is in or
    // comes to next. It may be closed only after the join, as the thread still polls it until
    // then.
    eventfd_write(stop_, 1);
    thread_.join();
    close(stop_);
}

void SlowNameServer::serve()
{
    while (true) {
        pollfd waiting[] = {{stop_, POLLIN, 0}, {socket_, POLLIN, 0}};
        if (poll(waiting, 2, -1) < 0 || waiting[0].revents != 0)
            return;
        unsigned char query[512];
        sockaddr_in6 client{};
        socklen_t clientLength = sizeof client;
        const ssize_t length
            = recvfrom(socket_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&client), &clientLength);
        std::string name;
        size_t end = 0;
        int type = 0;
        // A failed receive gives -1 and is dropped here together with messages too short for a
        // header; neither gets a reply.
        if (length < static_cast<ssize_t>(dnsHeaderLength)
            || !readQuestion(query, static_cast<size_t>(length), name, end, type))
            continue;
        // The delay, cut short only by the stop.
        pollfd stop{stop_, POLLIN, 0};
        // Queries are handled one at a time and the rest wait in the socket: with a delay of 100
        // ms, two sent together are answered after about 100 and 200 ms.
        if (poll(&stop, 1, static_cast<int>(delay_.count())) != 0)
            return;

        // A query of another type for the known name, such as A, gets a reply without error and
        // without records. Saying "no such name" there would deny the name altogether, its AAAA
        // record included.
        const bool known = name == name_;
        const bool answered = known && type == typeAaaa;
        // Copying header and question keeps the query's id, by which the client matches the reply.
        // Whatever followed the question is cut off.
        std::vector<unsigned char> reply(query, query + end);
        reply[2] = static_cast<unsigned char>(0x84 | (query[2] & 0x01)); // response, authoritative, RD as asked
        reply[3] = static_cast<unsigned char>(0x80 | (known ? 0 : noSuchName));
        reply[4] = 0;
        reply[5] = 1;
        reply[6] = 0;
        reply[7] = answered ? 1 : 0;
        // Zeroes the authority and additional counts, which may have announced records in the
        // query that the reply no longer holds.
        for (size_t i = 8; i < dnsHeaderLength; ++i)
            reply[i] = 0;
        if (answered) {
            // 0xc0 0x0c points back to offset 12, the name in the question. Then come type AAAA,
            // class IN, a lifetime of 0 so that the answer is not cached, and the 16 bytes of
            // address length.
            const unsigned char record[] = {0xc0, 0x0c, 0, typeAaaa, 0, 1, 0, 0, 0, 0, 0, 16};
            reply.insert(reply.end(), std::begin(record), std::end(record));
            reply.insert(reply.end(), std::begin(address_), std::end(address_));
        }
        sendto(socket_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&client), clientLength);
        ++answers_;
    }
}

template <class Action> auto NamespacePair::InPeer(Action action) const
{
    return InNamespace(peer_, action);
}

std::optional<std::string> NamespacePair::Unavailable()
{
    if (geteuid() != 0)
        return "network namespaces need root";
    // The status is also nonzero, -1, when the program cannot be started at all.
    if (RunCommand({"ip", "-V"}, true) != 0)
        return "iproute2's ip is not installed";
    return std::nullopt;
}

NamespacePair::NamespacePair()
{
    // The counter separates the pairs of one process and the process id those of different
    // processes. Linux allows interface names 15 characters, and "vmh" with a seven-digit id and
    // the hyphen leaves four for the counter.
    static int created = 0;
    const std::string id = std::to_string(getpid()) + "-" + std::to_string(++created);
    host_ = TestNamespaceName('h', id);
    peer_ = TestNamespaceName('p', id);
    hostInterface_ = "vmh" + id;
    peerInterface_ = "vmp" + id;

    RemoveAbandonedNamespaces();
    // Taken before the thread moves, as the way back for Remove.
    originalNamespace_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    // The destructor does not run for an object whose constructor throws, so what was already made
    // is removed here.
    try {
        MustRun({"ip", "netns", "add", host_});
        MustRun({"ip", "netns", "add", peer_});
        MustRun({"ip", "link", "add", hostInterface_, "netns", host_, "type", "veth", "peer", "name", peerInterface_,
            "netns", peer_});
        for (const auto& [name, interface, address] : {std::tuple{host_, hostInterface_, "2001:db8:1::1/64"},
                 std::tuple{peer_, peerInterface_, "2001:db8:1::2/64"}}) {
            // Duplicate address detection is off before the link comes up, because the link-local
            // address is made at that moment. Without detection the addresses can be used at once
            // instead of staying tentative for a while.
            MustRun({"ip", "netns", "exec", name, "sysctl", "-qw", "net.ipv6.conf." + interface + ".accept_dad=0"});
            MustRun({"ip", "-n", name, "link", "set", "lo", "up"});
            MustRun({"ip", "-n", name, "link", "set", interface, "up"});
            MustRun({"ip", "-n", name, "address", "add", address, "dev", interface, "nodad"});
        }
        // A second address on the peer, so that it can also send from a source other than its
        // first.
        MustRun({"ip", "-n", peer_, "address", "add", "2001:db8:1::3/64", "dev", peerInterface_, "nodad"});

        // if_nametoindex looks in the calling thread's namespace, so each index is read on its own
        // side. The thread stays in the host namespace afterwards.
        peerIndex_ = InPeer([&] { return static_cast<int>(if_nametoindex(peerInterface_.c_str())); });
        EnterNamespace(host_);
        hostIndex_ = static_cast<int>(if_nametoindex(hostInterface_.c_str()));
    } catch (...) {
        Remove();
        throw;
    }
}

NamespacePair::~NamespacePair()
{
    Remove();
}

void NamespacePair::Remove()
{
    // Must come first: it joins the thread that still uses nameServer_, which is closed next.
    // Closing earlier could let the descriptor's number be reused under that thread.
    slowAnswers_.reset();
    if (nameServer_ >= 0) {
        close(nameServer_);
        nameServer_ = -1;
        std::filesystem::remove_all(ResolverDirectory + host_);
        rmdir(ResolverDirectory); // only if it was ours alone, that is empty
    }
    // The thread leaves before the namespaces are deleted, since one that a thread is still in
    // lives on without its name.
    if (originalNamespace_ >= 0) {
        setns(originalNamespace_, CLONE_NEWNET);
        close(originalNamespace_);
        originalNamespace_ = -1;
    }
    // Deleting a namespace removes the veth end inside it, and with it the pair.
    RunCommand({"ip", "netns", "delete", host_});
    // Failures are not raised here, as the constructor may have failed before either namespace
    // existed.
    RunCommand({"ip", "netns", "delete", peer_});
}

void NamespacePair::DeleteHostInterface() const
{
    // The peer's interface disappears too, because the two ends of a veth pair exist only
    // together.
    MustRun({"ip", "-n", host_, "link", "delete", hostInterface_});
}

void NamespacePair::SetHostInterfaceUp(bool up) const
{
    MustRun({"ip", "-n", host_, "link", "set", hostInterface_, up ? "up" : "down"});
}

void NamespacePair::SetHostMtu(int mtu) const
{
    MustRun({"ip", "-n", host_, "link", "set", hostInterface_, "mtu", std::to_string(mtu)});
}

void NamespacePair::SetHostIpv6Setting(const std::string& name, int value) const
{
    // The name is the part after "net.ipv6.conf.", beginning with an interface, "all" or
    // "default". These settings exist per namespace, hence the command runs inside the host's.
    MustRun({"ip", "netns", "exec", host_, "sysctl", "-qw", "net.ipv6.conf." + name + "=" + std::to_string(value)});
}

void NamespacePair::MoveHostInterfaceAwayAndBack() const
{
    static int moved = 0;
    const std::string away = TestNamespaceName('o', std::to_string(getpid()) + "-" + std::to_string(++moved));
    MustRun({"ip", "netns", "add", away});
    // RunCommand instead of MustRun, so that the temporary namespace is deleted even when a move
    // fails; the error is raised after that.
    const int movedThere = RunCommand({"ip", "-n", host_, "link", "set", hostInterface_, "netns", away});
    const int movedBack
        = movedThere == 0 ? RunCommand({"ip", "-n", away, "link", "set", hostInterface_, "netns", host_}) : -1;
    // Deleting the namespace would take an interface still in it along.
    RunCommand({"ip", "netns", "delete", away});
    if (movedThere != 0 || movedBack != 0)
        throw std::runtime_error("cannot move " + hostInterface_ + " away and back");
    // Changing namespace takes an interface down. Its removal from the old one also drops its
    // addresses, and the constructor's global address is not added again here.
    SetHostInterfaceUp(true);
}

void NamespacePair::SendMldv1QueryFromPeer(std::chrono::milliseconds maxResponse) const
{
    InPeer([&] {
        const UniqueDescriptor sender(socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6));
        const unsigned interface = static_cast<unsigned>(peerIndex_);
        const int hops = 1;
        // Hop-by-hop: Router Alert for MLD (RFC 2711), then PadN to eight bytes.
        const unsigned char routerAlert[8] = {0, 0, 5, 2, 0, 0, 1, 0};
        if (sender.Get() < 0
            || setsockopt(sender.Get(), IPPROTO_IPV6, IPV6_MULTICAST_IF, &interface, sizeof interface) != 0
            || setsockopt(sender.Get(), IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops) != 0
            || setsockopt(sender.Get(), IPPROTO_IPV6, IPV6_HOPOPTS, routerAlert, sizeof routerAlert) != 0)
            throw std::runtime_error(std::string("cannot make the MLDv1 querier: ") + std::strerror(errno));
        // Type 130, code 0, checksum (the kernel's), maximum response delay in ms,
        // reserved, and the unspecified group of a general query: 24 bytes, MLDv1.
        unsigned char query[24] = {130, 0, 0, 0};
        // The delay is a 16-bit field in network byte order, so 65,535 ms is the most it can hold:
        // 1000 ms becomes the bytes 3 and 232.
        query[4] = static_cast<unsigned char>(maxResponse.count() >> 8);
        query[5] = static_cast<unsigned char>(maxResponse.count() & 0xff);
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_addr = address("ff02::1");
        // ff02::1 exists on every link, so the scope names the interface it is meant for.
        to.sin6_scope_id = interface;
        if (sendto(sender.Get(), query, sizeof query, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
            throw std::runtime_error(std::string("MLDv1 query: ") + std::strerror(errno));
        return 0;
    });
}

void NamespacePair::UseSilentNameServer()
{
    // Nothing reads the queries, which pile up in the socket until QueriesTaken counts them.
    startNameServer();
}

void NamespacePair::UseSlowNameServer(
    const std::string& name, const std::string& address, std::chrono::milliseconds delay)
{
    startNameServer();
    // The serving thread now takes the queries from the socket, so progress is to be read from
    // AnswersGiven; QueriesTaken would compete with it for them.
    slowAnswers_ = std::make_unique<SlowNameServer>(nameServer_, name, address, delay);
}

int NamespacePair::AnswersGiven() const
{
    return slowAnswers_ ? slowAnswers_->AnswersGiven() : 0;
}

void NamespacePair::startNameServer()
{
    nameServer_ = InPeer([&] {
        // Non-blocking, so that QueriesTaken ends when the queue is empty instead of waiting for
        // another query.
        const int server = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(53);
        // The qualified name is needed because the local variable hides the function.
        address.sin6_addr = ::address(PeerSource);
        if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind the name server");
        return server;
    });
    // "ip netns exec" puts these files in place of those in /etc: names are looked
    // up in /etc/hosts and then only with the peer's server.
    const std::string directory = ResolverDirectory + host_;
    std::filesystem::create_directories(directory);
    std::ofstream(directory + "/resolv.conf") << "nameserver " << PeerSource << "\n";
    std::ofstream(directory + "/nsswitch.conf") << "hosts: files dns\n";
}

int NamespacePair::QueriesTaken() const
{
    char query[512];
    // Each query is consumed as it is counted, so the total is kept in a member and repeated calls
    // return the sum since the start.
    while (recv(nameServer_, query, sizeof query, 0) >= 0)
        ++queriesTaken_;
    return queriesTaken_;
}

int NamespacePair::OpenPeerCapture() const
{
    // The descriptor stays bound to the peer's interface after the thread is back, and closing it
    // is up to the caller.
    return InPeer([&] { return openCapture(peerIndex_); });
}

int NamespacePair::OpenHostCapture() const
{
    return InNamespace(host_, [&] { return openCapture(hostIndex_); });
}

int NamespacePair::OpenHostCaptureBeforeFilters() const
{
    return InNamespace(host_, [&] { return openCapture(hostIndex_, ETH_P_ALL); });
}

void NamespacePair::SendFromPeer(const char* source, const std::string& group, int port, int count) const
{
    SendDatagramsFromPeer(source, group, port,
        std::vector<std::vector<unsigned char>>(static_cast<size_t>(count), std::vector<unsigned char>(1000)));
}

UniqueDescriptor NamespacePair::OpenPeerSender(const char* source) const
{
    return InPeer([&] { return OpenMulticastSender(peerIndex_, source); });
}

void NamespacePair::SendDatagramsFromPeer(const char* source, const std::string& group, int port,
    const std::vector<std::vector<unsigned char>>& datagrams) const
{
    // Opened in the peer's namespace but used from the caller's: a socket sends from the namespace
    // it was made in.
    const UniqueDescriptor sender = OpenPeerSender(source);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<uint16_t>(port));
    to.sin6_addr = address(group.c_str());
    for (const std::vector<unsigned char>& datagram : datagrams)
        if (sendto(sender.Get(), datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
            throw std::runtime_error(std::string("peer's send: ") + std::strerror(errno));
}

namespace {

// The next frame of a packet socket and the kernel's stamp of it; 0 bytes when
// none came within the socket's receive timeout (with MSG_DONTWAIT, when none is
// waiting).
size_t receiveFrame(
    int packetSocket, unsigned char (&frame)[2048], std::chrono::system_clock::time_point& at, int flags = 0)
{
    // A longer frame is cut to 2048 bytes, and the length returned is that of the part received.
    iovec vector{frame, sizeof frame};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = recvmsg(packetSocket, &message, flags);
    // Errors count as no frame, just like a timeout, so callers with a deadline simply try again.
    if (length <= 0)
        return 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header))
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
            timespec stamp;
            // Copied out because the data of a control message need not be aligned for a timespec.
            std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
            at = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
            return static_cast<size_t>(length);
        }
    throw std::runtime_error("a captured frame without the kernel's stamp");
}

} // namespace

std::vector<MldRecord> CaptureMldRecords(int packetSocket,
    const std::function<bool(const std::vector<MldRecord>&)>& enough, std::chrono::milliseconds timeout)
{
    std::vector<MldRecord> records;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    unsigned char frame[2048];
    // The condition is asked before the first read, so one that an empty list meets returns at
    // once. The deadline uses the steady clock, which clock changes do not move, while the records
    // carry wall-clock stamps. The last read may overrun the deadline by the socket's receive
    // timeout.
    while (!enough(records) && std::chrono::steady_clock::now() < deadline) {
        std::chrono::system_clock::time_point at;
        const size_t length = receiveFrame(packetSocket, frame, at);
        for (MldRecord& record : parseReport(frame, length, at))
            records.push_back(std::move(record));
    }
    return records;
}

namespace {

constexpr size_t ethernetHeader = 14;
constexpr size_t udpAt = ethernetHeader + 40;
constexpr size_t udpHeader = 8;

// Whether a frame of the given length is a UDP datagram to group:port.
bool isDatagramTo(const unsigned char* frame, size_t length, const in6_addr& group, int port)
{
    constexpr int udp = 17;
    // UDP must follow the IPv6 header directly; a datagram behind an extension header does not
    // match. The headers end at 14 + 40 + 8 = 62 bytes, the least a frame must have.
    if (length < udpAt + udpHeader || frame[12] != 0x86 || frame[13] != 0xdd || frame[ethernetHeader + 6] != udp)
        return false;
    const int toPort = frame[udpAt + 2] << 8 | frame[udpAt + 3];
    // The destination address begins 24 bytes into the IPv6 header, at byte 38 of the frame.
    return std::memcmp(frame + ethernetHeader + 24, &group, sizeof group) == 0 && toPort == port;
}

} // namespace

std::optional<std::chrono::system_clock::time_point> CaptureDatagram(
    int packetSocket, const std::string& group, int port, std::chrono::milliseconds timeout)
{
    const in6_addr groupAddress = address(group.c_str());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    unsigned char frame[2048];
    while (std::chrono::steady_clock::now() < deadline) {
        std::chrono::system_clock::time_point at;
        const size_t length = receiveFrame(packetSocket, frame, at);
        // Other frames read on the way are discarded, so a later call on the same socket will not
        // find them.
        if (isDatagramTo(frame, length, groupAddress, port))
            return at;
    }
    return std::nullopt;
}

std::vector<CapturedDatagram> CapturedDatagrams(int packetSocket, const std::string& group, int port)
{
    const in6_addr groupAddress = address(group.c_str());
    std::vector<CapturedDatagram> datagrams;
    unsigned char frame[2048];
    std::chrono::system_clock::time_point at;
    // Takes what is already queued and does not wait, so an empty queue ends the loop at once.
    for (size_t length; (length = receiveFrame(packetSocket, frame, at, MSG_DONTWAIT)) != 0;) {
        if (!isDatagramTo(frame, length, groupAddress, port))
            continue;
        // By the UDP header's length: a short frame is padded.
        const size_t end = std::min(length, udpAt + (frame[udpAt + 4] << 8 | frame[udpAt + 5]));
        // A UDP length of 1008 puts the end at 54 + 1008 = 1062 and gives the 1000 bytes from 62
        // on. The minimum keeps the end inside the frame, and the maximum turns a length below 8
        // into an empty payload instead of a reversed range.
        datagrams.push_back({{frame + udpAt + udpHeader, frame + std::max(end, udpAt + udpHeader)}, at});
    }
    return datagrams;
}

long Snmp6Counter(const std::string& name)
{
    // thread-self, because /proc/net follows the process's main thread, which may be in another
    // namespace than the caller.
    std::ifstream file("/proc/thread-self/net/snmp6");
    std::string key;
    long value = 0;
    while (file >> key >> value)
        if (key == name)
            return value;
    return -1;
}

long ReceivedPackets(const std::string& interface)
{
    std::ifstream file("/proc/thread-self/net/dev");
    std::string line;
    while (std::getline(file, line)) {
        // The two heading lines have no colon and are skipped. Interface names are padded with
        // spaces on the left, which are removed before comparing.
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        if (name != interface)
            continue;
        std::istringstream fields(line.substr(colon + 1));
        long bytes = 0;
        long packets = 0;
        // The received bytes come first and the packets second: "eth0: 1500 3" gives 3.
        fields >> bytes >> packets;
        return packets;
    }
    return -1;
}
