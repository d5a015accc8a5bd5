// What a row says of the kernel's hold on its channel when the kernel drops the
// membership for good, takes it off the wire for a while, picks the interface
// itself, or speaks MLDv1: on a real link between two namespaces.

#include "RowOnTheLink.h"
#include "host/DeviceCounters.h"
#include "platform/UniqueDescriptor.h"
#include "support/Kernel.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using namespace std::chrono_literals;

// Adds to the row's fixture a second program's membership and a search of the logged events. The
// tests below change the host's interface or its MLD settings under a joined row, then compare the
// row's status, its sentence and its log with what the kernel holds.
class KernelHoldOnTheLink : public RowOnTheLink {
protected:
    // Each call draws a new group, so a second Join in one test makes a new membership. An
    // interface index of 0 leaves the choice to the kernel.
    void Join(int interfaceIndex) { StartRow({UniqueGroup(), "5003", NamespacePair::PeerSource, interfaceIndex}); }

    // Another program's any-source join of the row's group on the host's interface;
    // it holds the group until the test ends.
    void JoinAnySource()
    {
        other = UniqueDescriptor(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ipv6_mreq request{};
        inet_pton(AF_INET6, settings.Group.c_str(), &request.ipv6mr_multiaddr);
        request.ipv6mr_interface = static_cast<unsigned>(link->HostInterfaceIndex());
        // The request names no source, so the kernel lists the group again without the row's own
        // source filter coming back. A failed ASSERT leaves only this method, which is why callers
        // wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(setsockopt(other.Get(), IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request), 0)
            << std::strerror(errno);
        ASSERT_TRUE(WaitUntil([&] { return ListedInIgmp6(link->HostInterfaceIndex(), settings.Group); }));
    }

    // Matches the entire text of an event, so a change of wording in the log has to be made in the
    // tests as well.
    bool Logged(const std::string& event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }

    UniqueDescriptor other;
};

// One way to make the kernel drop the membership, and the step that restores the interface. With
// refreshedMeanwhile false the test does not wait for the row to show the loss before the
// interface is restored, so the row may have to find out afterwards.
struct DropCase {
    const char* name;
    std::function<void(const NamespacePair&)> drop;
    std::function<void(const NamespacePair&)> back; // the interface as it was
    bool refreshedMeanwhile; // whether refreshes fall between the drop and the way back
    friend void PrintTo(const DropCase& drop, std::ostream* out) { *out << drop.name; }
};

class DroppedForGood : public KernelHoldOnTheLink, public testing::WithParamInterface<DropCase> { };

TEST_P(DroppedForGood, StaysLostThoughAnotherProgramJoinsTheGroupAnySource)
{
    ASSERT_NO_FATAL_FAILURE(Join(link->HostInterfaceIndex()));
    ASSERT_EQ(status().HeldByKernel, true);
    GetParam().drop(*link);
    // Waits for the loss to be seen while the interface is still in its changed state.
    if (GetParam().refreshedMeanwhile) {
        ASSERT_TRUE(Reaches(ChannelState::Lost, [](const ChannelStatus& s) { return s.DroppedByKernel; }));
    }
    GetParam().back(*link);
    // Checks the premise of the test: the interface is back, but the row's membership is not.
    ASSERT_EQ(IncludeCount(link->HostInterfaceIndex(), settings.Group, settings.Source), 0)
        << "the kernel kept the membership";
    ASSERT_NO_FATAL_FAILURE(JoinAnySource());

    // Long enough for several refreshes to see the group loaded again.
    for (int i = 0; i < 5; ++i) {
        // The predicate is never true, so WaitUntil serves as a pause of 100 ms; five rounds give
        // the row about half a second in which to mistake the other program's group for its own.
        board.Refresh();
        WaitUntil([] { return false; }, 100ms);
    }
    EXPECT_EQ(status().State, ChannelState::Lost);
    EXPECT_EQ(status().HeldByKernel, false);
    EXPECT_TRUE(status().DroppedByKernel);
    EXPECT_NE(sentence().find("not held by the kernel, which dropped the membership for good; Leave, then Join to "
                              "join it again;"),
        std::string::npos)
        << sentence();
    // The group is loaded again, but by another socket, so the row must not have logged a
    // recovery.
    EXPECT_FALSE(Logged("kernel holds it again (seen)"));
    EXPECT_TRUE(Logged("kernel dropped it for good; Leave, then Join to join it again (seen)"));
    // A lost row can still be left in the ordinary way and ends up idle.
    Leave();
    EXPECT_EQ(status().State, ChannelState::Idle);
}

// IPv6 needs an MTU of at least 1280, so at 1200 the kernel takes IPv6 off the interface, and its
// memberships with it. The first two cases differ only in whether the loss is seen before the MTU
// returns to 1500. The third goes away and comes back in one call, so its second step is empty.
INSTANTIATE_TEST_SUITE_P(Drops, DroppedForGood,
    testing::Values(DropCase{"MtuBelow1280AndBack", [](const NamespacePair& link) { link.SetHostMtu(1200); },
                        [](const NamespacePair& link) { link.SetHostMtu(1500); }, false},
        DropCase{"MtuBelow1280SeenThenBack", [](const NamespacePair& link) { link.SetHostMtu(1200); },
            [](const NamespacePair& link) { link.SetHostMtu(1500); }, true},
        DropCase{"MovedToAnotherNamespaceAndBack",
            [](const NamespacePair& link) { link.MoveHostInterfaceAwayAndBack(); }, [](const NamespacePair&) {},
            false}),
    [](const auto& info) { return std::string(info.param.name); });

struct OffTheWireCase {
    const char* name;
    std::function<void(const NamespacePair&, bool)> turn; // off, or on again
    friend void PrintTo(const OffTheWireCase& off, std::ostream* out) { *out << off.name; }
};

class OffTheWireForAWhile : public KernelHoldOnTheLink, public testing::WithParamInterface<OffTheWireCase> { };

// The counterpart of the drops above: here the socket keeps its membership while the interface is
// off, so the row recovers without a new Join.
TEST_P(OffTheWireForAWhile, ComesBackHeldWhenTheKernelAnnouncesTheChannelAgain)
{
    ASSERT_NO_FATAL_FAILURE(Join(link->HostInterfaceIndex()));
    GetParam().turn(*link, false);
    ASSERT_TRUE(Reaches(ChannelState::Lost));
    // Lost alone does not say whether the membership can come back; this flag does, and it must
    // stay false here.
    EXPECT_FALSE(status().DroppedByKernel);
    GetParam().turn(*link, true);
    ASSERT_TRUE(Reaches(ChannelState::Joined));
    EXPECT_EQ(status().HeldByKernel, true);
    EXPECT_FALSE(status().DroppedByKernel);
    EXPECT_TRUE(Logged("kernel holds it again (seen)"));
    // The same check tells the capture when to stop and then judges what it returned, so a capture
    // that ended without the announcement fails.
    const auto announced = [&](const auto& records) {
        return Seen(records, settings.Group,
            {MldRecord::ModeIsInclude, MldRecord::ChangeToInclude, MldRecord::AllowNewSources});
    };
    EXPECT_TRUE(announced(CaptureMldRecords(capture, announced)));
    Leave();
}

INSTANTIATE_TEST_SUITE_P(Flaps, OffTheWireForAWhile,
    testing::Values(OffTheWireCase{"LinkFlap", [](const NamespacePair& link, bool on) { link.SetHostInterfaceUp(on); }},
        OffTheWireCase{"Ipv6DisabledAndEnabled",
            [](const NamespacePair& link, bool on) {
                // The setting disables, so its value is the reverse of the argument: on writes 0
                // and off writes 1.
                link.SetHostIpv6Setting(link.HostInterface() + ".disable_ipv6", on ? 0 : 1);
            }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KernelHoldOnTheLink, IfId0ShowsAndFollowsTheInterfaceTheKernelPicked)
{
    ASSERT_NO_FATAL_FAILURE(Join(0));
    // The row was started with 0 but must show the real index of the interface that was picked.
    EXPECT_EQ(status().InterfaceIndex, link->HostInterfaceIndex());
    EXPECT_EQ(status().InterfaceName, link->HostInterface());
    EXPECT_EQ(status().HeldByKernel, true);
    link->SendFromPeer(NamespacePair::PeerSource, settings.Group, std::stoi(settings.Port), 20);
    ASSERT_TRUE(Reaches(ChannelState::Receiving));
    // Runs from the word before the name to the closing semicolon, so name, index and both remarks
    // must stand next to each other in this order.
    const std::string named = " on " + link->HostInterface() + " (" + std::to_string(link->HostInterfaceIndex())
        + "), picked by the kernel, held by the kernel;";
    EXPECT_NE(sentence().find(named), std::string::npos) << sentence();

    link->SetHostInterfaceUp(false);
    ASSERT_TRUE(Reaches(ChannelState::Lost));
    EXPECT_NE(sentence().find("which is down"), std::string::npos) << sentence();
    // With the link down the row must go on naming the interface it had, and not fall back to the
    // 0 it was started with.
    EXPECT_EQ(sentence().find("(0)"), std::string::npos) << sentence();
    Leave();
}

// The two numbers are written to force_mld_version, for the whole namespace and for the one
// interface: 0 forces nothing, 1 forces MLDv1 and 2 forces MLDv2. The mode is what the row should
// then show.
struct MldSettingCase {
    const char* name;
    int all;
    int interface;
    MldMode mode;
    friend void PrintTo(const MldSettingCase& setting, std::ostream* out) { *out << setting.name; }
};

class MldSetting : public KernelHoldOnTheLink, public testing::WithParamInterface<MldSettingCase> {
protected:
    void TearDown() override
    {
        // "all" is the host namespace's, which goes with the link; set back anyway
        // in case a later case of this process shares it.
        if (link)
            link->SetHostIpv6Setting("all.force_mld_version", 0);
        // Comes last, so that the link is still there for the setting written above.
        KernelHoldOnTheLink::TearDown();
    }
};

TEST_P(MldSetting, ShowsTheVersionTheKernelSpeaks)
{
    // Joined before the settings change, so the row has to notice the new version on a membership
    // it already holds.
    ASSERT_NO_FATAL_FAILURE(Join(link->HostInterfaceIndex()));
    link->SetHostIpv6Setting("all.force_mld_version", GetParam().all);
    link->SetHostIpv6Setting(link->HostInterface() + ".force_mld_version", GetParam().interface);
    ASSERT_TRUE(Reaches(ChannelState::Joined, [](const ChannelStatus& s) { return s.Mld == GetParam().mode; }))
        << MldModeText(status().Mld);
    // Holds in both directions: the sentence mentions MLDv1 exactly when the mode speaks it.
    EXPECT_EQ(SpeaksMldv1(status().Mld), sentence().find("MLDv1") != std::string::npos) << sentence();

    // What the kernel then sends for a new membership: an MLDv1 report, or a
    // source-specific MLDv2 record. (Forced to MLDv1, the kernel may still send
    // MLDv2 records while state-change reports of its own are pending, as right
    // after the link came up, so only what it does send is checked.)
    Leave();
    // The first worker has to be gone before Join() starts the row again.
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    const auto mldv1Reports = [&] {
        return ReadDeviceCounters(link->HostInterface()).value_or(DeviceCounters{}).Value("Icmp6OutGroupMembResponses");
    };
    // Read after the leave and just before the new join, so that a rise is put down to the new
    // membership.
    const uint64_t mldv1Before = mldv1Reports();
    ASSERT_NO_FATAL_FAILURE(Join(link->HostInterfaceIndex()));
    if (SpeaksMldv1(GetParam().mode)) {
        EXPECT_TRUE(WaitUntil([&] { return mldv1Reports() > mldv1Before; }));
    } else {
        const auto announced = [&](const auto& records) {
            return Seen(records, settings.Group, {MldRecord::ChangeToInclude, MldRecord::AllowNewSources});
        };
        EXPECT_TRUE(announced(CaptureMldRecords(capture, announced)));
        // Checked once the capture has ended, so an MLDv1 report sent up to then would show in the
        // counter.
        EXPECT_EQ(mldv1Reports(), mldv1Before);
    }
    Leave();
}

// A value other than 0 for the whole namespace overrides the interface's own: 2 with 1 gives
// MLDv2, and 1 with 2 gives MLDv1. With 0 there, the interface's value decides.
INSTANTIATE_TEST_SUITE_P(ForceMldVersion, MldSetting,
    testing::Values(MldSettingCase{"Auto", 0, 0, MldMode::Auto},
        MldSettingCase{"InterfaceV1", 0, 1, MldMode::Mldv1Forced},
        MldSettingCase{"InterfaceV2", 0, 2, MldMode::Mldv2Forced},
        MldSettingCase{"AllV2WinsOverInterfaceV1", 2, 1, MldMode::Mldv2Forced},
        MldSettingCase{"AllV1WinsOverInterfaceV2", 1, 2, MldMode::Mldv1Forced}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KernelHoldOnTheLink, AnMldv1QuerierIsAWarningOnAChannelThatStillFlows)
{
    ASSERT_NO_FATAL_FAILURE(Join(link->HostInterfaceIndex()));
    link->SendMldv1QueryFromPeer(200ms);
    ASSERT_TRUE(Reaches(ChannelState::Joined, [](const ChannelStatus& s) { return s.Mld == MldMode::Mldv1Querier; }));
    link->SendFromPeer(NamespacePair::PeerSource, settings.Group, std::stoi(settings.Port), 20);
    ASSERT_TRUE(Reaches(ChannelState::Receiving));
    // The warning must outlast the change to Receiving: datagrams that flow don't clear the mode.
    EXPECT_EQ(status().Mld, MldMode::Mldv1Querier);
    EXPECT_EQ(status().HeldByKernel, true);
    EXPECT_NE(sentence().find("MLDv1: an MLDv1 querier on the link"), std::string::npos) << sentence();
    EXPECT_TRUE(Logged("MLDv1 (querier) (seen)"));

    // Setting MLDv2 overrides the querier, as in the kernel.
    link->SetHostIpv6Setting(link->HostInterface() + ".force_mld_version", 2);
    // The row stays in Receiving throughout; only its MLD mode changes, and the warning leaves the
    // sentence with it.
    ASSERT_TRUE(Reaches(ChannelState::Receiving, [](const ChannelStatus& s) { return s.Mld == MldMode::Mldv2Forced; }));
    EXPECT_EQ(sentence().find("MLDv1"), std::string::npos) << sentence();
    Leave();
}

} // namespace
