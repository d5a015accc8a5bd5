/*
 * Reads from /proc what the kernel holds for this process and its network, and gives tests ports,
 * groups, datagrams and waits. The network tables come from /proc/thread-self/net, so they show
 * the network namespace of the calling thread. Every reading is a snapshot taken anew, which is
 * why tests poll it through WaitUntil. That wait serves Qt events between checks, while
 * WaitWithoutServing leaves them pending.
 */
#include "Kernel.h"

#include "platform/UniqueDescriptor.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <dirent.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// Expects 32 hex digits without colons, two for each byte in network order: "ff3e..." gives 0xff,
// then 0x3e. Text that is too short or not hex throws.
in6_addr fromHex(const std::string& hex)
{
    in6_addr address{};
    for (size_t i = 0; i < 16; ++i)
        address.s6_addr[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return address;
}

} // namespace

in6_addr ParseAddress(const std::string& text)
{
    in6_addr address{};
    if (inet_pton(AF_INET6, text.c_str(), &address) != 1)
        throw std::invalid_argument("not an IPv6 address: " + text);
    return address;
}

std::vector<SourceFilter> ReadSourceFilters()
{
    std::ifstream file("/proc/thread-self/net/mcfilter6");
    std::vector<SourceFilter> filters;
    std::string line;
    std::getline(file, line); // heading
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        SourceFilter filter{};
        std::string group;
        std::string source;
        // A line that does not yield all six fields is left out.
        if (fields >> filter.InterfaceIndex >> filter.Device >> group >> source >> filter.Include >> filter.Exclude)
            filters.push_back({filter.InterfaceIndex, filter.Device, fromHex(group), fromHex(source), filter.Include,
                filter.Exclude});
    }
    return filters;
}

int IncludeCount(int interfaceIndex, const std::string& group, const std::string& source)
{
    const in6_addr groupAddress = ParseAddress(group);
    const in6_addr sourceAddress = ParseAddress(source);
    for (const SourceFilter& filter : ReadSourceFilters()) {
        if (filter.InterfaceIndex == interfaceIndex && IN6_ARE_ADDR_EQUAL(&filter.Group, &groupAddress)
            && IN6_ARE_ADDR_EQUAL(&filter.Source, &sourceAddress))
            return filter.Include;
    }
    // So 0 means either no entry for this group and source or an entry that no socket includes.
    return 0;
}

bool ListedInIgmp6(int interfaceIndex, const std::string& group)
{
    const in6_addr groupAddress = ParseAddress(group);
    std::ifstream file("/proc/thread-self/net/igmp6");
    std::string line;
    // Unlike the other tables read here, this one has no heading to skip.
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        int index = 0;
        std::string device;
        std::string address;
        if (fields >> index >> device >> address && index == interfaceIndex) {
            const in6_addr listed = fromHex(address);
            if (IN6_ARE_ADDR_EQUAL(&listed, &groupAddress))
                return true;
        }
    }
    return false;
}

UdpQueue UdpReceiveQueue(int port)
{
    std::ifstream file("/proc/thread-self/net/udp6");
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode, refs, pointer;
        long drops = 0;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode >> refs
            >> pointer >> drops;
        // Ports are in hex after the colon: "...:1F90" is 8080. The queue field holds sent and
        // received bytes the same way, so the part after its colon is the receive queue. The first
        // socket on the port decides.
        if (std::stoi(local.substr(local.find(':') + 1), nullptr, 16) == port)
            return {std::stol(queues.substr(queues.find(':') + 1), nullptr, 16), drops};
    }
    return {};
}

void SendToLoopback(int port, int count, size_t size)
{
    const UniqueDescriptor sender(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<uint16_t>(port));
    to.sin6_addr = in6addr_loopback;
    const std::string payload(size, 'x');
    for (int i = 0; i < count; ++i) {
        if (sender.Get() < 0
            || sendto(sender.Get(), payload.data(), size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to)
                != static_cast<ssize_t>(size))
            throw std::runtime_error("cannot send to [::1]:" + std::to_string(port) + ": " + std::strerror(errno));
    }
}

namespace {

// The number of open descriptors whose target starts with the prefix.
int countDescriptors(const std::string& prefix)
{
    int count = 0;
    DIR* directory = opendir("/proc/self/fd");
    while (const dirent* entry = readdir(directory)) {
        char target[256] = {};
        const std::string path = std::string("/proc/self/fd/") + entry->d_name;
        // Links read like "socket:[12345]". One byte of the zeroed buffer is held back so that the
        // text stays terminated, and an empty prefix matches every link.
        if (entry->d_name[0] != '.' && readlink(path.c_str(), target, sizeof target - 1) > 0
            && std::string(target).rfind(prefix, 0) == 0)
            ++count;
    }
    closedir(directory);
    return count;
}

} // namespace

int OpenDescriptorCount()
{
    // Less the one that lists them.
    return countDescriptors("") - 1;
}

int OpenSocketCount()
{
    // The descriptor that lists the directory is no socket, so nothing is subtracted here.
    return countDescriptors("socket:");
}

long ProcessStatus(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        // The field is compared word for word, so it must include the colon, as in "Threads:"; a
        // field not found gives -1.
        if (key == field) {
            long value = -1;
            status >> value;
            return value;
        }
    }
    return -1;
}

int ThreadCount()
{
    return static_cast<int>(ProcessStatus("Threads:"));
}

bool UdpPortIsFree(int port)
{
    const UniqueDescriptor probe(socket(AF_INET6, SOCK_DGRAM, 0));
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    return bind(probe.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

int LoopbackIndex()
{
    return static_cast<int>(if_nametoindex("lo"));
}

ReservedUdpPort::ReservedUdpPort()
    : socket_(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    socklen_t length = sizeof address;
    // Port 0 in the zeroed address lets the kernel choose a free port, and getsockname then reads
    // back which one it was.
    if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Taken before Release, since close may change errno. Release is called by hand because a
        // constructor that throws gets no destructor call.
        const std::string reason = std::strerror(errno);
        Release();
        throw std::runtime_error("cannot reserve a UDP port: " + reason);
    }
    number_ = ntohs(address.sin6_port);
}

ReservedUdpPort::~ReservedUdpPort()
{
    Release();
}

void ReservedUdpPort::Release()
{
    if (socket_ >= 0)
        close(socket_);
    // Makes a second call do nothing, as when a test releases the port early and the destructor
    // follows.
    socket_ = -1;
}

std::string UniqueGroup()
{
    static std::atomic<unsigned> next{1};
    char text[64];
    const auto pid = static_cast<unsigned>(getpid());
    // The pid separates processes and the counter separates calls: pid 70000 is 0x11170, so its
    // first group is ff3e::1:1170:1.
    std::snprintf(text, sizeof text, "ff3e::%x:%x:%x", pid >> 16, pid & 0xffff, next++);
    return text;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // The condition is checked before the deadline, so it is tried at least once even with a
        // timeout of zero.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents();
        // processEvents alone does not carry out deleteLater, so without this a test waiting for
        // an object to go could wait in vain.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool WaitWithoutServing(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
