// A row's status on a real link between two namespaces: which datagrams count, the
// link's MLD version, and the interface going away or flapping.

#include "RowOnTheLink.h"
#include "platform/Strings.h"
#include "platform/SystemErrorText.h"
#include "support/Kernel.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Version 2 RTP datagrams of one SSRC with sequence numbers from first on, those
// from gapFrom to gapTo (counted from the first) left out.
std::vector<std::vector<unsigned char>> rtpWithAGap(uint16_t first, int count, int gapFrom, int gapTo)
{
    std::vector<std::vector<unsigned char>> stream;
    for (int i = 0; i < count; ++i) {
        // Both ends of the gap are left out: 50 to 54 drops five datagrams, so a count of 200
        // yields 195.
        if (i >= gapFrom && i <= gapTo)
            continue;
        // The index also advances over the datagrams left out, so the sequence numbers jump across
        // the gap instead of closing it. The cast wraps past 65535 to 0, as RTP sequence numbers
        // do.
        const auto sequence = static_cast<uint16_t>(first + i);
        std::vector<unsigned char> datagram(12 + 1316, 0xAB);
        // The sequence goes in high byte first: 4050 becomes 0x0F, 0xD2. The timestamp stays zero,
        // and the last four bytes are the SSRC, the same in each datagram so that they count as
        // one stream.
        const unsigned char header[] = {0x80, 96, static_cast<unsigned char>(sequence >> 8),
            static_cast<unsigned char>(sequence), 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
        std::copy(std::begin(header), std::end(header), datagram.begin());
        stream.push_back(std::move(datagram));
    }
    return stream;
}

// Each test begins with the row joined to a fresh group and with an empty event list, so it can
// compare the whole list with what it caused itself.
class StatusOnTheLink : public RowOnTheLink {
protected:
    void SetUp() override
    {
        OnTheLink::SetUp();
        // A skip or a fatal failure in the base's SetUp returns only from that function, so it has
        // to be checked here before the link is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(
            StartRow({UniqueGroup(), "5002", NamespacePair::PeerSource, link->HostInterfaceIndex()}));
        // Clearing before this line has arrived would let it land in the list later and upset the
        // tests that compare the list exactly.
        ASSERT_TRUE(WaitUntil([&] { return !events.empty(); })); // the join's own line
        events.clear();
    }

    // Sets the version for the host's interface alone; 0 lifts the force again. Call it through
    // ASSERT_NO_FATAL_FAILURE, since its own assertion ends only this function.
    void ForceMldVersion(int version) const
    {
        std::ofstream setting("/proc/sys/net/ipv6/conf/" + link->HostInterface() + "/force_mld_version");
        setting << version << '\n';
        // The stream buffers the number, so a write the kernel refuses may show only once it is
        // flushed. Closing first lets the check below cover opening, writing and flushing.
        setting.close();
        ASSERT_TRUE(setting) << "cannot set force_mld_version";
    }
};

TEST_F(StatusOnTheLink, AnRtpStreamWithAGapIsReceivingWithLossAndTheLogSaysWhichWereLost)
{
    // First sequence 4000 with 50 to 54 left out: 4050 to 4054 are missing, and 195 of 200 are
    // sent.
    const auto stream = rtpWithAGap(4000, 200, 50, 54);
    link->SendDatagramsFromPeer(NamespacePair::PeerSource, settings.Group, std::stoi(settings.Port), stream);

    ASSERT_TRUE(Reaches(ChannelState::Receiving, [](const ChannelStatus& s) {
        return s.Datagrams == 195 && s.LostInNetwork == 5;
    })) << sentence();
    EXPECT_TRUE(status().WithLoss);
    EXPECT_EQ(sentence().rfind("Receiving with loss: (" + settings.Source + ", ", 0), 0u) << sentence();
    EXPECT_NE(sentence().find("; RTP; 195 datagrams, "), std::string::npos) << sentence();
    EXPECT_NE(sentence().find("/s, 5 lost in the network, 0 dropped by this host; last from "), std::string::npos)
        << sentence();
    const auto lossLines = [&] {
        return std::count_if(
            events.begin(), events.end(), [](const std::string& line) { return line.rfind("lost ", 0) == 0; });
    };
    // The counts can be right before the loss is logged, so the board is refreshed until the line
    // appears. The count after it then shows that the gap gave one line, not one for each lost
    // datagram.
    ASSERT_TRUE(WaitUntil([&] {
        board.Refresh();
        return lossLines() > 0;
    }));
    EXPECT_EQ(lossLines(), 1);
    EXPECT_NE(std::find(events.begin(), events.end(), "lost 5 datagrams (RTP sequence 4050 to 4054)"), events.end());
}

TEST_F(StatusOnTheLink, CountsTheSourcesDatagramsAndNotAnotherSources)
{
    const int port = std::stoi(settings.Port);
    link->SendFromPeer(NamespacePair::PeerSource, settings.Group, port, 20);
    ASSERT_TRUE(Reaches(ChannelState::Receiving, [](const ChannelStatus& s) { return s.Datagrams == 20; }));
    EXPECT_EQ(status().LastSender, NamespacePair::PeerSource);

    // The interface's own packet counter shows that the other source's datagrams reached the host.
    // Without it, an unchanged count could just mean that nothing had arrived yet.
    const long framesBefore = ReceivedPackets(link->HostInterface());
    link->SendFromPeer(NamespacePair::OtherSource, settings.Group, port, 20);
    ASSERT_TRUE(WaitUntil([&] { return ReceivedPackets(link->HostInterface()) >= framesBefore + 20; }));
    // The condition is never true, so this is a plain 200 ms pause, in which a datagram wrongly
    // let through could still be counted.
    WaitUntil([] { return false; }, std::chrono::milliseconds(200));
    board.Refresh();
    EXPECT_EQ(status().Datagrams, 20u);
    EXPECT_EQ(status().OtherSenders, 0u);
    EXPECT_EQ(status().LastSender, NamespacePair::PeerSource);
    EXPECT_EQ(events, std::vector<std::string>{"first datagram"});
    Leave();
}

TEST_F(StatusOnTheLink, ForcedMldv1ShowsTheWarningUntilTheSettingGoes)
{
    ASSERT_NO_FATAL_FAILURE(ForceMldVersion(1));
    // A warning, not a lost channel: the state word still follows the channel.
    ASSERT_TRUE(Reaches(ChannelState::Joined, [](const ChannelStatus& s) { return s.Mld == MldMode::Mldv1Forced; }));
    EXPECT_EQ(status().HeldByKernel, true);
    EXPECT_NE(sentence().find("MLDv1 is forced"), std::string::npos) << sentence();

    ASSERT_NO_FATAL_FAILURE(ForceMldVersion(0));
    ASSERT_TRUE(Reaches(ChannelState::Joined, [](const ChannelStatus& s) { return s.Mld == MldMode::Auto; }));
    EXPECT_EQ(sentence().find("MLDv1"), std::string::npos) << sentence();
    // The whole list is compared, so each change must be logged once and in this order, however
    // many refreshes saw it.
    EXPECT_EQ(events, (std::vector<std::string>{"MLDv1 forced (seen)", "MLDv1 no longer forced (seen)"}));
    Leave();
}

TEST_F(StatusOnTheLink, ADeletedInterfaceMakesTheRowLostAndLeaveShowsTheLeaveError)
{
    link->DeleteHostInterface();
    ASSERT_TRUE(Reaches(ChannelState::Lost));
    EXPECT_EQ(status().HeldByKernel, false);
    EXPECT_EQ(status().FormerInterfaceName, link->HostInterface());
    const std::string named = " on " + link->HostInterface() + " (" + std::to_string(settings.InterfaceIndex)
        + "), which is gone, not held by the kernel, which dropped the membership for good; Leave, then Join to join "
          "it "
          "again;";
    EXPECT_NE(sentence().find(named), std::string::npos) << sentence();
    EXPECT_EQ(events,
        (std::vector<std::string>{"interface gone (seen)", "kernel no longer holds it (seen)",
            "kernel dropped it for good; Leave, then Join to join it again (seen)"}));

    // The row must be idle at once, before the worker has ended. The state is checked again after
    // the worker's error has come in, which must not bring the row back to life.
    Leave();
    EXPECT_EQ(status().State, ChannelState::Idle);
    EXPECT_FALSE(board.Refreshing());
    // The QPointer turns null when the worker object is destroyed; only then is the list of boxes
    // final.
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, "Leave Error");
    EXPECT_EQ(shown[0].Text, Format("Leave failed with error:%d\n%s", ENODEV, SystemErrorText(ENODEV).c_str()));
    EXPECT_EQ(status().State, ChannelState::Idle);
}

TEST_F(StatusOnTheLink, ALinkFlapShowsWhatTheKernelHoldsAtEachMoment)
{
    EXPECT_EQ(status().HeldByKernel, true);

    // Unlike a deleted interface, one that is only down keeps its index, and the row gets back to
    // joined without a Leave and a Join.
    link->SetHostInterfaceUp(false);
    ASSERT_TRUE(Reaches(ChannelState::Lost));
    EXPECT_FALSE(status().InterfaceUp);
    EXPECT_EQ(status().HeldByKernel, false);
    EXPECT_NE(sentence().find("which is down, not held by the kernel"), std::string::npos) << sentence();

    link->SetHostInterfaceUp(true);
    ASSERT_TRUE(Reaches(ChannelState::Joined));
    EXPECT_TRUE(status().InterfaceUp);
    EXPECT_EQ(status().HeldByKernel, true);
    // And the kernel does hold it: its reports name the source again.
    const auto joined = [&](const auto& records) {
        // Any of the three record types will do, as the report may be an answer to a query or
        // announce a change.
        return Seen(records, settings.Group,
            {MldRecord::ModeIsInclude, MldRecord::ChangeToInclude, MldRecord::AllowNewSources});
    };
    EXPECT_TRUE(joined(CaptureMldRecords(capture, joined)));
    EXPECT_EQ(events,
        (std::vector<std::string>{"interface down (seen)", "kernel no longer holds it (seen)", "interface up (seen)",
            "kernel holds it again (seen)"}));
    Leave();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    // The membership is held again by now, so leaving succeeds and, unlike after a deletion, no
    // error box appears.
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace
