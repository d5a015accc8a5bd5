#pragma once

// What the kernel shows of this process's sockets and memberships, read from
// /proc for the network namespace of the calling thread.

#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct SourceFilter {
    int InterfaceIndex;
    std::string Device;
    in6_addr Group;
    in6_addr Source;
    int Include;
    int Exclude;
};

std::vector<SourceFilter> ReadSourceFilters();
// The INC count of (source, group) on the interface; 0 when it is not listed.
int IncludeCount(int interfaceIndex, const std::string& group, const std::string& source);

// Whether the interface lists the group in /proc/net/igmp6, which keeps showing a
// membership that /proc/net/mcfilter6 may stop listing after a link flap.
bool ListedInIgmp6(int interfaceIndex, const std::string& group);

// A UDP socket's receive queue in bytes and its drop count, from
// /proc/net/udp6; -1 each when no socket is bound to the port.
struct UdpQueue {
    long Queued = -1;
    long Drops = -1;
};
UdpQueue UdpReceiveQueue(int port);

// Sends datagrams of the size from ::1 to [::1]:port. Loopback carries no
// multicast (it has no multicast route), but a worker's socket is bound to
// [::]:port, so these reach it, from the address a channel with source ::1 names.
void SendToLoopback(int port, int count = 1, size_t size = 0);

// The number of descriptors the process holds, and of those the sockets.
int OpenDescriptorCount();
int OpenSocketCount();

// A number field of /proc/self/status, such as "Threads:" or "VmHWM:"; -1 when
// there is none.
long ProcessStatus(const std::string& field);

// The number of threads the process runs.
int ThreadCount();

// Whether a UDP port of [::] can still be bound: false while a socket holds it.
bool UdpPortIsFree(int port);

// The index of the loopback interface.
int LoopbackIndex();

// A UDP port of [::] that a socket of ours holds until Release, so that no other
// test process can take it meanwhile; released at the latest when it goes. Tests
// that need no particular port give the worker port 0 and let the kernel pick.
class ReservedUdpPort {
public:
    ReservedUdpPort();
    ~ReservedUdpPort();
    ReservedUdpPort(const ReservedUdpPort&) = delete;
    ReservedUdpPort& operator=(const ReservedUdpPort&) = delete;

    int Number() const { return number_; }
    std::string Text() const { return std::to_string(number_); }
    // Lets the port go, right before the code under test binds it.
    void Release();

private:
    int socket_ = -1;
    int number_ = 0;
};

// A group of the source-specific range that no other test process uses.
std::string UniqueGroup();

// Serves the event loop until the condition holds or the timeout passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Polls the condition until it holds or the timeout passes without serving the
// event loop, so that every hand-over to the main thread stays queued meanwhile.
bool WaitWithoutServing(
    const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

in6_addr ParseAddress(const std::string& text);
