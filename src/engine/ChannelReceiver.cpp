#include "ChannelReceiver.h"

#include "stream/RtpHeader.h"

#include "host/KernelTables.h"
#include "host/Links.h"

#include <linux/sock_diag.h>
#include <net/if.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

namespace {

using namespace std::chrono_literals;

// The destination, the drop count and the arrival time of one datagram.
constexpr size_t controlBytes
    = CMSG_SPACE(sizeof(in6_pktinfo)) + CMSG_SPACE(sizeof(uint32_t)) + CMSG_SPACE(sizeof(timespec));
constexpr size_t controlWords = (controlBytes + sizeof(uint64_t) - 1) / sizeof(uint64_t);

// A batch takes the queue for this long at most before the stop flag is looked at.
constexpr auto mostWork = 1ms;
// How soon drops after the last queued datagram are counted once the channel is quiet.
constexpr auto completionInterval = 100ms;
// A channel quiet this long has nothing late on its way.
constexpr auto settleAfter = 1s;
// How often the services go out: their rates are means since Join, and a table of
// programs changes seldom.
constexpr auto servicesInterval = 1s;

int readRmemMax()
{
    const std::optional<std::string> text = ReadProcText("/proc/sys/net/core/rmem_max");
    return text ? ParseSysctlInteger(*text).value_or(0) : 0;
}

bool isLoopback(SOCKET socket, int index)
{
    ifreq request{};
    return if_indextoname(static_cast<unsigned>(index), request.ifr_name) != nullptr
        && ioctl(socket, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_LOOPBACK) != 0;
}

} // namespace

int64_t ReceiveClockNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

ChannelReceiver::ChannelReceiver(ChannelCounters& counters, BatchReceive receive, SOCKET socket)
    : counters_(counters)
    , receive_(std::move(receive))
    , socket_(socket)
    , room_(std::make_unique_for_overwrite<uint8_t[]>(BatchSize * DatagramRoom))
    , messages_(BatchSize)
    , vectors_(BatchSize)
    , senders_(BatchSize)
    , controls_(BatchSize * controlWords)
{
    for (unsigned i = 0; i < BatchSize; ++i) {
        vectors_[i] = {room_.get() + i * DatagramRoom, DatagramRoom};
        msghdr& header = messages_[i].msg_hdr;
        header.msg_name = &senders_[i];
        header.msg_iov = &vectors_[i];
        header.msg_iovlen = 1;
        header.msg_control = &controls_[i * controlWords];
    }
}

// None of these options fails on an IPv6 UDP socket of a kernel this program runs
// on; should one fail all the same, the counts stay right (another group's
// datagrams are told apart by their destination) or say less (a queue as granted
// is still read back), so the worker goes on without a box.
void ChannelReceiver::Configure(SOCKET socket)
{
    const int on = 1;
    const int off = 0;
    // By default Linux hands the socket every group joined on the host on its port.
    setsockopt(socket, IPPROTO_IPV6, IPV6_MULTICAST_ALL, &off, sizeof off);
    setsockopt(socket, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on);
    setsockopt(socket, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    // Where the process may (CAP_NET_ADMIN), past rmem_max; else up to it.
    if (setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &RequestedQueueBytes, sizeof(int)) != 0)
        setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &RequestedQueueBytes, sizeof(int));
}

void ChannelReceiver::publishQueue()
{
    ReceiveQueue queue;
    queue.RequestedBytes = RequestedQueueBytes;
    queue.RmemMax = readRmemMax();
    int booked = 0;
    socklen_t length = sizeof booked;
    if (getsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &booked, &length) == 0)
        queue.GrantedBytes = booked / 2;
    counters_.PublishQueue(queue);
}

void ChannelReceiver::Expect(const sockaddr_in6& group, const sockaddr_in6& source, int ifnum)
{
    group_ = group.sin6_addr;
    source_ = source.sin6_addr;
    interfaceIndex_ = ifnum;
    loopback_ = isLoopback(socket_, ifnum);
    publishQueue();
}

void ChannelReceiver::FeedPair(std::shared_ptr<PairFeed> feed, int leg)
{
    pair_ = std::move(feed);
    leg_ = leg;
    arrivals_.reserve(BatchSize);
}

void ChannelReceiver::WakeOnStop(int descriptor)
{
    stop_ = descriptor;
}

void ChannelReceiver::StampArrivals()
{
    const int on = 1;
    setsockopt(socket_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

ReceiveCycle ChannelReceiver::Cycle()
{
    ReceiveCycle cycle;
    pollfd wanted[] = {{socket_, POLLIN, 0}, {stop_, POLLIN, 0}};
    const bool quietWorkDue = takenSinceQuiet_ || !settledSinceTaken_;
    const int wait = stop_ < 0 ? 1 : quietWorkDue ? static_cast<int>(completionInterval.count()) : -1;
    poll(wanted, 2, wait);
    if ((wanted[0].revents & (POLLIN | POLLERR)) == 0) {
        whileQuiet();
        counters_.OfferLoss(TakeLoss(check_));
        return cycle;
    }
    std::optional<ChannelCounters::Clock::time_point> deadline;
    for (;;) {
        prepareBatch();
        const int taken = receive_(socket_, messages_.data(), BatchSize);
        if (taken < 0) {
            const int code = WSAGetLastError();
            if (code != WSAEWOULDBLOCK)
                cycle.Error = code;
            break;
        }
        cycle.Taken = true;
        const auto now = takeBatch(static_cast<unsigned>(taken));
        if (!deadline)
            deadline = now + mostWork;
        // A short batch emptied the queue.
        if (static_cast<unsigned>(taken) < BatchSize || now >= *deadline)
            break;
    }
    if (cycle.Taken)
        publish();
    counters_.OfferLoss(TakeLoss(check_));
    return cycle;
}

void ChannelReceiver::Finish()
{
    SettleStream(check_, ReceiveClockNs(), true);
    publish();
    counters_.PublishServices(ServicesOf(check_));
    counters_.OfferLoss(TakeLoss(check_));
}

void ChannelReceiver::publish()
{
    counters_.PublishDropped(dropped_);
    counters_.PublishStream(CountsOf(check_));
    const auto now = ChannelCounters::Clock::now();
    if (now >= nextServices_) {
        nextServices_ = now + servicesInterval;
        counters_.PublishServices(ServicesOf(check_));
    }
}

// The kernel writes back the lengths of the sender's address and of the control data.
// Only the messages the last batch filled were written.
void ChannelReceiver::prepareBatch()
{
    for (unsigned i = 0; i < filled_; ++i) {
        msghdr& header = messages_[i].msg_hdr;
        header.msg_namelen = sizeof(sockaddr_in6);
        header.msg_controllen = controlBytes;
        header.msg_flags = 0;
    }
    filled_ = 0;
}

ChannelCounters::Clock::time_point ChannelReceiver::takeBatch(unsigned count)
{
    filled_ = count;
    uint64_t datagrams = 0;
    uint64_t bytes = 0;
    uint64_t others = 0;
    for (unsigned i = 0; i < count; ++i) {
        msghdr& header = messages_[i].msg_hdr;
        const in6_pktinfo* destination = nullptr;
        std::optional<int64_t> arrivalNs;
        for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr; control = CMSG_NXTHDR(&header, control)) {
            if (control->cmsg_level == IPPROTO_IPV6 && control->cmsg_type == IPV6_PKTINFO)
                destination = reinterpret_cast<const in6_pktinfo*>(CMSG_DATA(control));
            else if (control->cmsg_level == SOL_SOCKET && control->cmsg_type == SO_RXQ_OVFL) {
                uint32_t kernelCount = 0;
                std::memcpy(&kernelCount, CMSG_DATA(control), sizeof kernelCount);
                noteDrops(kernelCount);
            } else if (control->cmsg_level == SOL_SOCKET && control->cmsg_type == SCM_TIMESTAMPNS) {
                timespec at{};
                std::memcpy(&at, CMSG_DATA(control), sizeof at);
                arrivalNs = int64_t{at.tv_sec} * 1'000'000'000 + at.tv_nsec;
            }
        }
        const sockaddr_in6& sender = senders_[i];
        const bool fromSource = header.msg_namelen >= sizeof(sockaddr_in6) && sender.sin6_family == AF_INET6
            && IN6_ARE_ADDR_EQUAL(&sender.sin6_addr, &source_);
        const bool onInterface = destination != nullptr
            && (interfaceIndex_ == 0 || static_cast<int>(destination->ipi6_ifindex) == interfaceIndex_);
        const bool toGroup = onInterface && (loopback_ || IN6_ARE_ADDR_EQUAL(&destination->ipi6_addr, &group_));
        const size_t length = messages_[i].msg_len;
        if (fromSource && toGroup) {
            ++datagrams;
            bytes += length;
            const std::span<const uint8_t> datagram(room_.get() + i * DatagramRoom, length);
            const int64_t arrival = arrivalNs ? *arrivalNs : ReceiveClockNs();
            if (!firstArrivalNs_)
                firstArrivalNs_ = arrival;
            CheckDatagram(check_, datagram, arrival);
            if (pair_)
                if (const std::optional<RtpHeader> header = ParseRtpHeader(datagram))
                    arrivals_.push_back({header->Sequence, arrival, header->Timestamp});
        } else {
            ++others;
            // In order among the channel's datagrams: the check tells from it whose
            // the socket's next drops can be.
            NoteOtherSenders(check_, 1);
        }
    }
    if (!arrivals_.empty()) {
        pair_->Note(leg_, arrivals_);
        arrivals_.clear();
    }
    const auto now = ChannelCounters::Clock::now();
    counters_.CountBatch(datagrams, bytes, others, now);
    if (count != 0)
        counters_.NoteSender(senders_[count - 1].sin6_addr, now);
    takenSinceQuiet_ = true;
    if (datagrams != 0) {
        settledSinceTaken_ = false;
        lastTaken_ = now;
    }
    return now;
}

// The kernel's count is 32 bits and wraps; datagrams still queued carry older
// counts than one read from the socket, so only a count ahead of the last is taken.
void ChannelReceiver::noteDrops(uint32_t kernelCount)
{
    const auto ahead = static_cast<int32_t>(kernelCount - kernelDrops_);
    if (ahead <= 0)
        return;
    kernelDrops_ = kernelCount;
    dropped_ += static_cast<uint32_t>(ahead);
    // Whatever the socket dropped came before the datagram that brings the count.
    NoteHostDrops(check_, static_cast<uint32_t>(ahead));
}

void ChannelReceiver::whileQuiet()
{
    if (!takenSinceQuiet_ && settledSinceTaken_)
        return;
    // At most every so often, so a slow channel does not pay for it with each datagram.
    const auto now = ChannelCounters::Clock::now();
    if (now < nextCompletion_)
        return;
    nextCompletion_ = now + completionInterval;
    if (takenSinceQuiet_) {
        takenSinceQuiet_ = false;
        uint32_t memory[SK_MEMINFO_VARS] = {};
        socklen_t length = sizeof memory;
        if (getsockopt(socket_, SOL_SOCKET, SO_MEMINFO, memory, &length) == 0
            && length >= (SK_MEMINFO_DROPS + 1) * sizeof(uint32_t))
            noteDrops(memory[SK_MEMINFO_DROPS]);
    }
    if (!settledSinceTaken_ && now - lastTaken_ >= settleAfter) {
        settledSinceTaken_ = true;
        SettleStream(check_, ReceiveClockNs(), false);
    }
    publish();
}
