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

// The number of descriptors the process holds, and of those the sockets.
int OpenDescriptorCount();
int OpenSocketCount();

// A number field of /proc/self/status, such as "Threads:" or "VmHWM:"; -1 when
// there is none.
long ProcessStatus(const std::string& field);

// The number of threads the process runs.
int ThreadCount();

// A UDP port that nothing on the host holds right now.
int FreeUdpPort();

// A group of the source-specific range that no other test process uses.
std::string UniqueGroup();

// Serves the event loop until the condition holds or the timeout passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

in6_addr ParseAddress(const std::string& text);
