#pragma once

// Whether the kernel holds a row's own (source, group) membership, on which
// interface, and with which MLD version, judged from what the kernel's tables
// showed at each refresh and what they showed before.
//
// What tells a membership the kernel dropped for good from one it only took off
// the wire for a while (found on Linux 6.x, see DeviceCounters.h):
// - a link flap or disable_ipv6: the group stays in /proc/net/igmp6 (not loaded
//   while down), the interface keeps its index and its dev_snmp6 counters go on
//   counting; once up, the kernel reports the source again.
// - MTU below 1280, the interface deleted or moved to another namespace (and back):
//   the interface's IPv6 state is torn down with its memberships. Meanwhile the
//   interface, or its dev_snmp6 file, is gone and igmp6 no longer lists the group;
//   afterwards the file comes back with counters from zero (lower than before),
//   maybe under another index, and the group stays unlisted until someone joins it
//   again, say another program any-source, which our socket's filter is not.

#include "ChannelCounters.h"
#include "host/KernelView.h"
#include "host/MldMode.h"

#include <chrono>
#include <functional>
#include <optional>

// The kernel's rule: a non-zero "all" wins over the interface's own setting.
MldMode ForcedMldMode(std::optional<int> all, std::optional<int> interface);

// The interface a membership is on: the requested one, or for IF-ID 0 the one the
// kernel picked, where its tables show (source, group); 0 while they do not. When
// they show it on several interfaces (other sockets joined it elsewhere), the one
// the kernel picks for IF-ID 0: where its route to the group leaves, as
// routeToGroup tells (0 when it cannot), if the channel is held there.
int UsedInterface(int requested, const KernelView& kernel, const in6_addr& group, const in6_addr& source,
    const std::function<int()>& routeToGroup);

// Whether the tables show (source, group) held in INCLUDE mode on the interface;
// empty when mcfilter6 cannot be read. mcfilter6 passes over an interface after a
// flap (see KernelTables.h); then the group loaded on that interface in igmp6 says so.
std::optional<bool> HeldInTables(
    int interfaceIndex, const KernelView& kernel, const in6_addr& group, const in6_addr& source);

struct HoldJudgement {
    std::optional<bool> Held;
    bool DroppedForGood = false; // until Leave: the kernel will not take it up again
    MldMode Mld = MldMode::Auto;
};

// One row's memory of what the kernel showed for its membership, from Join to Leave.
class KernelHold {
public:
    using Clock = std::chrono::steady_clock;

    // How long the kernel stays with MLDv1 after a querier's last MLDv1 query:
    // the Older Version Querier Present Timeout with the defaults, 2 x 125 s + 10 s.
    static constexpr std::chrono::seconds Mldv1QuerierSpan{260};

    // The interface to read for the channel: once known, the same one until Leave.
    int Follow(const JoinedChannel& channel, const KernelView& kernel);

    HoldJudgement Judge(
        const JoinedChannel& channel, const KernelView& kernel, const InterfaceReading& reading, Clock::time_point now);

private:
    // afresh: the interface's counters restarted since the last reading.
    bool droppedBy(const InterfaceReading& reading, bool listed, bool afresh) const;
    MldMode mldMode(const InterfaceReading& reading, bool afresh, Clock::time_point now);

    int interface_ = 0;
    bool listed_ = false; // igmp6 has listed the group on the interface
    bool dropped_ = false;
    std::optional<DeviceCounters> counters_; // at the last refresh
    std::optional<Clock::time_point> mldv1ReportAt_; // the last MLDv1 report not due to the setting
};
