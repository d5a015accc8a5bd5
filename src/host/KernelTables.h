#pragma once

// Readers of the kernel's multicast tables in /proc/net, for the network namespace
// of the calling thread.
//
// What they show of a source-specific membership through a link flap (down, then
// up), found on Linux 6.x: while the interface is down, /proc/net/igmp6 lists the
// group without the "loaded" flag (the device no longer filters for it) and
// /proc/net/mcfilter6 does not list the filter. Once it is up again, igmp6 lists
// the group loaded, and the kernel keeps the source filter (its MLDv2 reports
// carry the source again), but mcfilter6 still lists none of the interface's
// filters: it walks an interface's filters only when the first group on the
// interface's list has sources, and coming up puts the link-local groups, which
// have none, at the head of the list. It lists them all again once a group with
// sources is joined on the interface. So igmp6 says whether the group is loaded,
// and mcfilter6 whether the source is in it, where it lists the interface at all.

#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One line of /proc/net/mcfilter6.
struct SourceFilterEntry {
    int InterfaceIndex = 0;
    std::string Device;
    in6_addr Group{};
    in6_addr Source{};
    int Include = 0;
    int Exclude = 0;
};

// One line of /proc/net/igmp6.
struct GroupEntry {
    int InterfaceIndex = 0;
    std::string Device;
    in6_addr Group{};
    int Users = 0;
    // Loaded into the device's filter (MAF_LOADED): the interface takes the group.
    bool Loaded = false;
};

// Lines that do not read whole (the heading, malformed ones) are left out.
std::vector<SourceFilterEntry> ParseMcfilter6(std::string_view text);
std::vector<GroupEntry> ParseIgmp6(std::string_view text);

// The whole text of a file under /proc; empty when it cannot be read, as on a
// host without IPv6.
std::optional<std::string> ReadProcText(const char* path);

// The calling thread's tables; empty when they cannot be read.
std::optional<std::vector<SourceFilterEntry>> ReadMcfilter6();
std::optional<std::vector<GroupEntry>> ReadIgmp6();
