/*
 * Judges from successive readings whether the kernel still holds a membership, and under which MLD
 * version. Follow settles the interface and keeps it; until it has, Judge can say only that the
 * membership is not found or not known. Judge compares each reading with the one it stored before,
 * so it has to be called in time order. A drop once seen stays for the life of the object, while
 * the free functions keep no memory and judge a single view.
 */
#include "KernelHold.h"

#include "host/Routes.h"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

namespace {

// The interface's MLD reports by version, as dev_snmp6 names ICMPv6 types 131 and 143.
constexpr const char* mldv1Reports = "Icmp6OutGroupMembResponses";
constexpr const char* mldv2Reports = "Icmp6OutMLDv2Reports";

// Counters only grow while the interface's IPv6 state lives; a smaller one is a
// fresh count.
bool countsAfresh(const DeviceCounters& before, const DeviceCounters& now)
{
    if (before.InterfaceIndex != now.InterfaceIndex)
        return true;
    // One counter that fell is enough: 12 before and 3 now means the count began again.
    return std::any_of(before.Values.begin(), before.Values.end(),
        [&](const auto& counter) { return now.Value(counter.first) < counter.second; });
}

bool listsGroup(const KernelView& kernel, int interfaceIndex, const in6_addr& group)
{
    // Groups must hold a value, which Judge checks first. An entry counts even when it is not
    // loaded, so a link that is down does not look like a lost group.
    return std::any_of(kernel.Groups->begin(), kernel.Groups->end(), [&](const GroupEntry& entry) {
        return entry.InterfaceIndex == interfaceIndex && IN6_ARE_ADDR_EQUAL(&entry.Group, &group);
    });
}

} // namespace

MldMode ForcedMldMode(std::optional<int> all, std::optional<int> interface)
{
    // With all = 1 and interface = 2 the version is 1; with all = 0 or unreadable, the interface's
    // 2 decides. Values other than 1 and 2 end as Auto.
    const int version = all.value_or(0) != 0 ? *all : interface.value_or(0);
    if (version == 1)
        return MldMode::Mldv1Forced;
    if (version == 2)
        return MldMode::Mldv2Forced;
    return MldMode::Auto;
}

int UsedInterface(int requested, const KernelView& kernel, const in6_addr& group, const in6_addr& source,
    const std::function<int()>& routeToGroup)
{
    // A requested interface is returned without a look at the tables; for IF-ID 0 with unreadable
    // tables this returns 0, not known yet.
    if (requested != 0 || !kernel.Filters)
        return requested;
    std::vector<int> holding;
    // Each interface is taken once, so the size of the list tells whether the choice is ambiguous.
    for (const SourceFilterEntry& entry : *kernel.Filters)
        if (entry.Include > 0 && IN6_ARE_ADDR_EQUAL(&entry.Group, &group) && IN6_ARE_ADDR_EQUAL(&entry.Source, &source)
            && std::find(holding.begin(), holding.end(), entry.InterfaceIndex) == holding.end())
            holding.push_back(entry.InterfaceIndex);
    if (holding.size() <= 1)
        return holding.empty() ? 0 : holding.front();
    // The kernel joined IF-ID 0 where its route to the group leaves.
    const int routed = routeToGroup();
    // Held on 2 and 5 with the route leaving by 5, the answer is 5; with the route leaving by 7 it
    // is 0, and Follow tries again on its next call.
    return std::find(holding.begin(), holding.end(), routed) != holding.end() ? routed : 0;
}

std::optional<bool> HeldInTables(
    int interfaceIndex, const KernelView& kernel, const in6_addr& group, const in6_addr& source)
{
    if (!kernel.Filters)
        return std::nullopt;
    const auto& filters = *kernel.Filters;
    const bool listsInterface = std::any_of(filters.begin(), filters.end(),
        [&](const SourceFilterEntry& entry) { return entry.InterfaceIndex == interfaceIndex; });
    const bool listsFilter = std::any_of(filters.begin(), filters.end(), [&](const SourceFilterEntry& entry) {
        return entry.InterfaceIndex == interfaceIndex && entry.Include > 0 && IN6_ARE_ADDR_EQUAL(&entry.Group, &group)
            && IN6_ARE_ADDR_EQUAL(&entry.Source, &source);
    });
    if (!kernel.Groups)
        return listsFilter;
    const bool loaded = std::any_of(kernel.Groups->begin(), kernel.Groups->end(), [&](const GroupEntry& entry) {
        return entry.InterfaceIndex == interfaceIndex && entry.Loaded && IN6_ARE_ADDR_EQUAL(&entry.Group, &group);
    });
    // The group must be loaded in either case. A missing filter is excused only when mcfilter6
    // lists nothing at all for the interface; if it lists other entries there, the pair is really
    // absent.
    return loaded && (listsFilter || !listsInterface);
}

int KernelHold::Follow(const JoinedChannel& channel, const KernelView& kernel)
{
    if (interface_ == 0)
        interface_ = UsedInterface(channel.InterfaceIndex, kernel, channel.GroupAddress, channel.SourceAddress, [&] {
            // Runs only when several interfaces hold the channel, so the usual case costs no route
            // lookup.
            const std::variant<int, std::string> route = RouteInterfaceTo(channel.GroupAddress);
            return std::holds_alternative<int>(route) ? std::get<int>(route) : 0;
        });
    return interface_;
}

HoldJudgement KernelHold::Judge(
    const JoinedChannel& channel, const KernelView& kernel, const InterfaceReading& reading, Clock::time_point now)
{
    HoldJudgement judgement;
    if (interface_ == 0) {
        judgement.Held = kernel.Filters ? std::optional<bool>(false) : std::nullopt;
        return judgement;
    }
    const bool listed = kernel.Groups && listsGroup(kernel, interface_, channel.GroupAddress);
    const bool afresh = counters_ && reading.Counters && countsAfresh(*counters_, *reading.Counters);
    dropped_ = dropped_ || droppedBy(reading, listed, afresh);
    listed_ = listed_ || listed;
    judgement.Mld = mldMode(reading, afresh, now);
    // Stored only now, because both afresh and mldMode need the counters of the reading before.
    counters_ = reading.Counters;

    judgement.DroppedForGood = dropped_;
    // A drop overrides the tables, which may list the group again on behalf of another socket.
    if (dropped_)
        judgement.Held = false;
    else
        judgement.Held = HeldInTables(interface_, kernel, channel.GroupAddress, channel.SourceAddress);
    return judgement;
}

bool KernelHold::droppedBy(const InterfaceReading& reading, bool listed, bool afresh) const
{
    if (!reading.Link || !reading.Counters || afresh)
        return true;
    // A group that has not been listed yet is no drop; only going from listed to unlisted is.
    return listed_ && !listed;
}

MldMode KernelHold::mldMode(const InterfaceReading& reading, bool afresh, Clock::time_point now)
{
    const MldMode forced = ForcedMldMode(reading.ForceMldAll, reading.ForceMldInterface);
    // Growth means something only between two readings of the same count; otherwise the remembered
    // report stands.
    if (counters_ && reading.Counters && !afresh) {
        const bool sentMldv1 = reading.Counters->Value(mldv1Reports) > counters_->Value(mldv1Reports);
        const bool sentMldv2 = reading.Counters->Value(mldv2Reports) > counters_->Value(mldv2Reports);
        // Reports the setting asks for say nothing of a querier.
        if (sentMldv1 && forced != MldMode::Mldv1Forced)
            mldv1ReportAt_ = now;
        else if (sentMldv2)
            mldv1ReportAt_.reset();
    }
    if (forced != MldMode::Auto)
        return forced;
    // A last MLDv1 report noted at 100 s gives Mldv1Querier until just before 360 s, unless MLDv2
    // reports clear it sooner.
    if (mldv1ReportAt_ && now - *mldv1ReportAt_ < Mldv1QuerierSpan)
        return MldMode::Mldv1Querier;
    return MldMode::Auto;
}
