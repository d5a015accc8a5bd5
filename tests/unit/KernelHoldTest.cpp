// Whether the kernel holds a row's own membership, where, and with which MLD
// version: the judgement over sample tables and counters, with a fixed clock.

#include "engine/KernelHold.h"
#include "support/Kernel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;

// The address as the kernel tables print it, 32 hex digits without colons. It must stay the same
// address as ff3e::4242 in channel(), and source the same as 2001:db8:1::2, or no case would
// match.
constexpr const char* group = "ff3e0000000000000000000000004242";
constexpr const char* source = "20010db8000100000000000000000002";
// The two numbers at the end count the sockets that include and exclude the source; 1 0 is a
// source-specific join.
const std::string filter = std::string("3 va ") + group + " " + source + " 1 0\n";
// Differs from unloaded only in the flags field, where 00000004 marks the group as loaded on the
// interface.
const std::string loaded = std::string("3 va ") + group + " 1 00000004 0\n";
const std::string unloaded = std::string("3 va ") + group + " 1 00000000 0\n";

// No text leaves the table unset, which stands for unreadable; an empty text is a table that was
// read and lists nothing. The cases below rely on that difference.
KernelView view(const std::optional<std::string>& mcfilter6, const std::optional<std::string>& igmp6)
{
    KernelView kernel;
    if (mcfilter6)
        kernel.Filters = ParseMcfilter6(*mcfilter6);
    if (igmp6)
        kernel.Groups = ParseIgmp6(*igmp6);
    return kernel;
}

// An index of 0 means that the join named no interface and the kernel picked one.
JoinedChannel channel(int interfaceIndex = 3)
{
    JoinedChannel joined;
    joined.GroupAddress = ParseAddress("ff3e::4242");
    joined.SourceAddress = ParseAddress("2001:db8:1::2");
    joined.InterfaceIndex = interfaceIndex;
    return joined;
}

// Interface 3, "va", up, with dev_snmp6 counters; none when sent is negative (the
// file is gone).
InterfaceReading reading(long sent, uint64_t mldv1Reports = 0, uint64_t mldv2Reports = 0,
    std::optional<int> forceAll = 0, std::optional<int> forceInterface = 0)
{
    InterfaceReading read;
    read.Link = LinkState{3, "va", true};
    // Only the counters go with a negative count; the link stays, as when IPv6 is gone from an
    // interface that still exists. A test for a vanished interface must reset Link itself.
    if (sent >= 0) {
        read.Counters = DeviceCounters{3, {{"Ip6OutRequests", static_cast<uint64_t>(sent)}}};
        read.Counters->Values["Icmp6OutGroupMembResponses"] = mldv1Reports;
        read.Counters->Values["Icmp6OutMLDv2Reports"] = mldv2Reports;
    }
    read.ForceMldAll = forceAll;
    read.ForceMldInterface = forceInterface;
    return read;
}

TEST(HeldInTables, HoldsTheMembershipOnlyWhereTheKernelSaysSo)
{
    const std::string otherFilter = std::string("3 va ff3e0000000000000000000000004343 ") + source + " 1 0\n";
    const std::string excludeFilter = std::string("3 va ") + group + " " + source + " 0 1\n";
    struct Case {
        const char* name;
        std::optional<std::string> mcfilter6;
        std::optional<std::string> igmp6;
        std::optional<bool> holds;
    };
    // An empty mcfilter6 next to a loaded group still counts as held, since the kernel may pass
    // over the interface there. Once another filter is listed on the same interface, that excuse
    // is gone and our missing entry means not held. Without mcfilter6 there is no answer at all.
    const Case cases[] = {
        {"listed and loaded", filter, loaded, true},
        {"listed, igmp6 unreadable", filter, std::nullopt, true},
        {"not listed, igmp6 unreadable", "", std::nullopt, false},
        {"mcfilter6 unreadable", std::nullopt, loaded, std::nullopt},
        {"interface passed over by mcfilter6 after a flap", "", loaded, true},
        {"other filters on the interface, not ours", otherFilter, loaded, false},
        {"excluded, not included", excludeFilter, loaded, false},
        {"interface down: group not loaded", "", unloaded, false},
        {"group gone from igmp6", filter, "", false},
        {"on another interface", std::string("4 vb ") + group + " " + source + " 1 0\n", "", false},
        {"loaded only on another interface", "", std::string("4 vb ") + group + " 1 00000004 0\n" + unloaded, false},
    };
    const JoinedChannel joined = channel();
    for (const Case& c : cases)
        EXPECT_EQ(HeldInTables(3, view(c.mcfilter6, c.igmp6), joined.GroupAddress, joined.SourceAddress), c.holds)
            << c.name;
}

TEST(ForcedMldMode, FollowsTheKernelsRuleThatANonZeroAllWins)
{
    struct Case {
        std::optional<int> all;
        std::optional<int> interface;
        MldMode mode;
    };
    // The row 1, 2 gives version 1, so the larger number does not win. With 3, 1 the setting for
    // all still wins though it names no version, and the result is Auto; an unreadable one leaves
    // the choice to the interface.
    const Case cases[] = {
        {0, 0, MldMode::Auto},
        {0, 1, MldMode::Mldv1Forced},
        {0, 2, MldMode::Mldv2Forced},
        {1, 0, MldMode::Mldv1Forced},
        {2, 0, MldMode::Mldv2Forced},
        {2, 1, MldMode::Mldv2Forced},
        {1, 2, MldMode::Mldv1Forced},
        {3, 1, MldMode::Auto},
        {std::nullopt, 2, MldMode::Mldv2Forced},
        {0, std::nullopt, MldMode::Auto},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ForcedMldMode(c.all, c.interface), c.mode)
            << "all " << c.all.value_or(-1) << ", interface " << c.interface.value_or(-1);
}

TEST(UsedInterface, IsTheRequestedOneOrWhereTheKernelListsTheChannel)
{
    const JoinedChannel joined = channel(0);
    const std::string onFour = std::string("4 vb ") + group + " " + source + " 1 0\n";
    const std::string excludedOnFive = std::string("5 vc ") + group + " " + source + " 0 1\n";
    struct Case {
        const char* name;
        int requested;
        std::optional<std::string> mcfilter6;
        int routeToGroup; // 0: no route known
        int used;
    };
    // A route only decides between interfaces that list the channel: with 3 and 4 listed, route 4
    // gives 4 but route 9 gives 0. It never supplies an interface by itself, and an interface that
    // only excludes the source is not counted.
    const Case cases[] = {
        {"requested", 7, filter, 4, 7},
        {"picked by the kernel", 0, onFour + excludedOnFive, 3, 4},
        {"listed on two interfaces, routed by one", 0, filter + onFour, 4, 4},
        {"listed on two interfaces, routed by the other", 0, filter + onFour, 3, 3},
        {"listed on two interfaces, routed by neither", 0, filter + onFour, 9, 0},
        {"listed on two interfaces, no route", 0, filter + onFour, 0, 0},
        {"not listed", 0, "", 4, 0},
        {"mcfilter6 unreadable", 0, std::nullopt, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UsedInterface(c.requested, view(c.mcfilter6, loaded), joined.GroupAddress, joined.SourceAddress,
                      [&] { return c.routeToGroup; }),
            c.used)
            << c.name;
}

// One refresh and its expected judgement. Held false with dropped false is a state that may still
// recover; with dropped true no later step may bring it back.
struct Step {
    std::optional<std::string> mcfilter6;
    std::string igmp6;
    InterfaceReading interface;
    std::optional<bool> held;
    bool dropped;
};

void walk(const char* name, const std::vector<Step>& steps)
{
    // One KernelHold lives through all the steps, because a drop is judged against what earlier
    // steps saw. The time is made up, one second a step, so nothing waits.
    KernelHold hold;
    const JoinedChannel joined = channel();
    const auto now = KernelHold::Clock::time_point{} + 1h;
    for (size_t i = 0; i < steps.size(); ++i) {
        const KernelView kernel = view(steps[i].mcfilter6, steps[i].igmp6);
        // Follow runs before Judge in every step, as the judgement is about the interface it
        // settles on. A failure here leaves only this walk; the next one still runs.
        ASSERT_EQ(hold.Follow(joined, kernel), 3);
        const HoldJudgement judged = hold.Judge(joined, kernel, steps[i].interface, now + i * 1s);
        EXPECT_EQ(judged.Held, steps[i].held) << name << ", step " << i;
        EXPECT_EQ(judged.DroppedForGood, steps[i].dropped) << name << ", step " << i;
    }
}

// An ASM join of the group by another program, after the drop: igmp6 lists the
// group loaded again, mcfilter6 has no source for it.
const std::string asmJoin = std::string("3 va ") + group + " 1 00000004 0\n";

TEST(KernelHold, AFlapComesBackHeldButADropStaysDroppedWhateverJoinsTheGroupLater)
{
    // While the link is down the group stays listed, just not loaded, and the sent counter never
    // goes back: 10, 10, 14. That is what lets the membership return.
    walk("link flap",
        {
            {filter, loaded, reading(10), true, false},
            {"", unloaded, reading(10), false, false},
            {"", loaded, reading(14), true, false},
        });
    walk("MTU below 1280 and back",
        {
            {filter, loaded, reading(10), true, false},
            {"", "", reading(-1), false, true},
            {"", "", reading(2), false, true},
            {"", asmJoin, reading(4), false, true},
        });
    // The tables at the second step read just like those of the flap once it is back. Only the
    // counter tells them apart: it fell from 10 to 3, so the interface's IPv6 state was built anew
    // and our join went with it.
    walk("torn down and joined any-source between two refreshes",
        {
            {filter, loaded, reading(10), true, false},
            {"", asmJoin, reading(3), false, true},
        });
    // Here the counter keeps rising, so the group's absence from igmp6 is by itself enough for a
    // drop.
    walk("group gone from igmp6, then joined any-source",
        {
            {filter, loaded, reading(10), true, false},
            {"", "", reading(11), false, true},
            {"", asmJoin, reading(12), false, true},
        });
    InterfaceReading gone = reading(-1);
    gone.Link.reset();
    walk("interface gone",
        {
            {filter, loaded, reading(10), true, false},
            {"", "", gone, false, true},
        });
}

TEST(KernelHold, AnMldv1ReportNotAskedForByTheSettingIsAQuerierUntilItsTimeoutOrAnMldv2Report)
{
    KernelHold hold;
    const JoinedChannel joined = channel();
    const KernelView kernel = view(filter, loaded);
    ASSERT_EQ(hold.Follow(joined, kernel), 3);
    const auto start = KernelHold::Clock::time_point{} + 1h;
    struct Case {
        std::chrono::seconds at;
        InterfaceReading interface;
        MldMode mode;
    };
    // The steps share one hold and each is compared with the one before. The version 1 count rises
    // at 1 s, still counts at 200 s and has run out at 261 s. At 263 s a version 2 report ends the
    // next one early. The rise at 264 s happens under a forced version 1, so at 265 s, with the
    // setting back at 0, no querier is assumed.
    const Case steps[] = {
        {0s, reading(10, 0, 1), MldMode::Auto},
        {1s, reading(11, 1, 1), MldMode::Mldv1Querier},
        {200s, reading(11, 1, 1), MldMode::Mldv1Querier},
        {261s, reading(11, 1, 1), MldMode::Auto},
        {262s, reading(12, 2, 1), MldMode::Mldv1Querier},
        {263s, reading(13, 2, 2), MldMode::Auto},
        {264s, reading(14, 3, 2, 0, 1), MldMode::Mldv1Forced},
        {265s, reading(14, 3, 2), MldMode::Auto},
        {266s, reading(15, 4, 2, 0, 2), MldMode::Mldv2Forced},
    };
    for (const Case& step : steps)
        EXPECT_EQ(hold.Judge(joined, kernel, step.interface, start + step.at).Mld, step.mode)
            << "at " << step.at.count() << " s";
}

} // namespace
