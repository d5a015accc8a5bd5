// The worker on a real link between two namespaces: what the link's routers are
// told, which datagrams reach it, and what happens when the link goes away.

#include "OnTheLink.h"
#include "platform/Strings.h"
#include "platform/SystemErrorText.h"
#include "support/BoxRecorder.h"
#include "support/Kernel.h"
#include "support/Worker.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each test drives one worker against the kernel's own multicast and UDP handling. SetUp picks a
// fresh group on the link, JoinAndWait starts the worker, and the outcome is read from outside it:
// MLD records captured on the link, kernel counters and listings, the row's buttons and the
// recorded boxes. A test ends the worker with Terminate and waits for its pointer to turn null
// before it checks what is left behind.
class WorkerOnTheWire : public OnTheLink {
protected:
    void SetUp() override
    {
        OnTheLink::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so without
        // this check the lines below would go on to use the link.
        if (IsSkipped() || HasFatalFailure())
            return;
        settings = {UniqueGroup(), "5001", NamespacePair::PeerSource, link->HostInterfaceIndex()};
        socketsBefore = OpenSocketCount();
    }

    bool announced(const std::vector<MldRecord>& records, std::initializer_list<int> types) const
    {
        return Seen(records, settings.Group, types);
    }

    void JoinAndWait()
    {
        worker = StartWorker(new TMC_Thread(true), settings, row);
        // The row is the worker's own word and the include count is the kernel's; both must agree.
        // A failed assertion leaves only this helper, hence ASSERT_NO_FATAL_FAILURE around the
        // calls.
        ASSERT_TRUE(WaitUntil([&] { return row.Active() && include() == 1; }));
    }

    int include() const { return IncludeCount(settings.InterfaceIndex, settings.Group, settings.Source); }

    ChannelSettings settings;
    // Turns null when the worker object is destroyed, which is how the tests learn that it has
    // ended.
    QPointer<TMC_Thread> worker;
    RowButtons row;
    BoxRecorder boxes;
    int socketsBefore = 0;
};

TEST_F(WorkerOnTheWire, JoinIsReportedWithTheSourceAndLeaveWithdrawsIt)
{
    ASSERT_NO_FATAL_FAILURE(JoinAndWait());
    const auto joinRecords = CaptureMldRecords(capture, [&](const auto& records) {
        return announced(records, {MldRecord::AllowNewSources, MldRecord::ChangeToInclude});
    });
    // The capture also ends when its time runs out, so what it returned still has to be checked.
    EXPECT_TRUE(announced(joinRecords, {MldRecord::AllowNewSources, MldRecord::ChangeToInclude}));

    worker->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    const auto leaveRecords = CaptureMldRecords(
        capture, [&](const auto& records) { return announced(records, {MldRecord::BlockOldSources}); });
    EXPECT_TRUE(announced(leaveRecords, {MldRecord::BlockOldSources}));
    EXPECT_TRUE(row.Idle());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WorkerOnTheWire, TakesDatagramsFromTheSourceOnlyAndDrainsThem)
{
    ASSERT_NO_FATAL_FAILURE(JoinAndWait());
    const int port = std::stoi(settings.Port);
    const long takenBefore = Snmp6Counter("Udp6InDatagrams");

    link->SendFromPeer(NamespacePair::PeerSource, settings.Group, port, 20);
    // Linux counts a datagram here when it is read from the socket, not when it is queued, so 20
    // more means the worker has drained them.
    EXPECT_TRUE(WaitUntil([&] { return Snmp6Counter("Udp6InDatagrams") == takenBefore + 20; }));

    const long framesBefore = ReceivedPackets(link->HostInterface());
    link->SendFromPeer(NamespacePair::OtherSource, settings.Group, port, 20);
    // The other source's datagrams do reach the host, and go no further.
    ASSERT_TRUE(WaitUntil([&] { return ReceivedPackets(link->HostInterface()) >= framesBefore + 20; }));
    // The condition never holds, so this waits the full 200 ms, giving a wrongly accepted datagram
    // time to show in the counter.
    WaitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(Snmp6Counter("Udp6InDatagrams"), takenBefore + 20);

    worker->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WorkerOnTheWire, StaysJoinedThroughALinkFlapAndIsAnnouncedAgain)
{
    ASSERT_NO_FATAL_FAILURE(JoinAndWait());
    const auto joined = [&](const auto& records) {
        return announced(records, {MldRecord::ModeIsInclude, MldRecord::ChangeToInclude, MldRecord::AllowNewSources});
    };
    ASSERT_TRUE(joined(CaptureMldRecords(capture, joined)));

    // Let the join's own repetitions pass, so what follows answers the flap.
    CaptureMldRecords(
        capture, [](const auto&) { return false; }, std::chrono::milliseconds(2500));

    link->SetHostInterfaceUp(false);
    link->SetHostInterfaceUp(true);
    EXPECT_TRUE(joined(CaptureMldRecords(capture, joined)));
    EXPECT_TRUE(row.Active());
    EXPECT_TRUE(ListedInIgmp6(settings.InterfaceIndex, settings.Group));

    worker->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    EXPECT_FALSE(ListedInIgmp6(settings.InterfaceIndex, settings.Group));
    EXPECT_TRUE(row.Idle());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WorkerOnTheWire, LosingTheInterfaceWhileJoinedShowsTheLeaveErrorAndEndsIdle)
{
    ASSERT_NO_FATAL_FAILURE(JoinAndWait());
    // Deleted before Terminate, so that the worker's leave meets an interface that no longer
    // exists and fails with ENODEV.
    link->DeleteHostInterface();
    worker->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));

    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, "Leave Error");
    EXPECT_EQ(shown[0].Text, Format("Leave failed with error:%d\n%s", ENODEV, SystemErrorText(ENODEV).c_str()));
    EXPECT_TRUE(row.Idle());
    // A failed leave must still close the worker's socket, which brings the count back to the one
    // SetUp took.
    EXPECT_EQ(OpenSocketCount(), socketsBefore);
}

} // namespace
