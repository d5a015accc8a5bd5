// The worker on a real link between two namespaces: what the link's routers are
// told, which datagrams reach it, and what happens when the link goes away.

#include "platform/Strings.h"
#include "platform/SystemErrorText.h"
#include "support/BoxRecorder.h"
#include "support/Kernel.h"
#include "support/Namespaces.h"
#include "support/Worker.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int modeIsInclude = 1;
constexpr int allowNewSources = 5;
constexpr int changeToInclude = 3;
constexpr int blockOldSources = 6;

class WorkerOnTheWire : public testing::Test {
protected:
    void SetUp() override
    {
        if (const auto why = NamespacePair::Unavailable()) {
            // In CI these tests are part of what must pass, never quietly absent.
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")
                FAIL() << *why;
            GTEST_SKIP() << *why;
        }
        link = std::make_unique<NamespacePair>();
        settings = {UniqueGroup(), "5001", NamespacePair::PeerSource, link->HostInterfaceIndex()};
        capture = link->OpenPeerCapture();
        socketsBefore = OpenSocketCount();
    }

    void TearDown() override
    {
        if (capture >= 0)
            close(capture);
        link.reset();
    }

    // Whether a record about our group with exactly our source, of one of the types, was seen.
    bool announced(const std::vector<MldRecord>& records, std::initializer_list<int> types) const
    {
        const in6_addr group = ParseAddress(settings.Group);
        const in6_addr source = ParseAddress(settings.Source);
        for (const MldRecord& record : records) {
            if (!IN6_ARE_ADDR_EQUAL(&record.Group, &group) || record.Sources.size() != 1
                || !IN6_ARE_ADDR_EQUAL(&record.Sources[0], &source))
                continue;
            for (int type : types)
                if (record.Type == type)
                    return true;
        }
        return false;
    }

    QPointer<TMC_Thread> JoinAndWait()
    {
        QPointer<TMC_Thread> worker = StartWorker(new TMC_Thread(true), settings, row);
        EXPECT_TRUE(WaitUntil([&] { return row.Active() && include() == 1; }));
        return worker;
    }

    int include() const { return IncludeCount(settings.InterfaceIndex, settings.Group, settings.Source); }

    std::unique_ptr<NamespacePair> link;
    ChannelSettings settings;
    RowButtons row;
    BoxRecorder boxes;
    int capture = -1;
    int socketsBefore = 0;
};

TEST_F(WorkerOnTheWire, JoinIsReportedWithTheSourceAndLeaveWithdrawsIt)
{
    QPointer<TMC_Thread> worker = JoinAndWait();
    const auto joinRecords = CaptureMldRecords(capture, [&](const auto& records) {
        return announced(records, {allowNewSources, changeToInclude});
    });
    EXPECT_TRUE(announced(joinRecords, {allowNewSources, changeToInclude}));

    worker->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    const auto leaveRecords
        = CaptureMldRecords(capture, [&](const auto& records) { return announced(records, {blockOldSources}); });
    EXPECT_TRUE(announced(leaveRecords, {blockOldSources}));
    EXPECT_TRUE(row.Idle());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WorkerOnTheWire, TakesDatagramsFromTheSourceOnlyAndDrainsThem)
{
    QPointer<TMC_Thread> worker = JoinAndWait();
    const int port = std::stoi(settings.Port);
    const long takenBefore = Snmp6Counter("Udp6InDatagrams");

    link->SendFromPeer(NamespacePair::PeerSource, settings.Group, port, 20);
    EXPECT_TRUE(WaitUntil([&] { return Snmp6Counter("Udp6InDatagrams") == takenBefore + 20; }));

    const long framesBefore = ReceivedPackets(link->HostInterface());
    link->SendFromPeer(NamespacePair::OtherSource, settings.Group, port, 20);
    // The other source's datagrams do reach the host, and go no further.
    ASSERT_TRUE(WaitUntil([&] { return ReceivedPackets(link->HostInterface()) >= framesBefore + 20; }));
    WaitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(Snmp6Counter("Udp6InDatagrams"), takenBefore + 20);

    worker->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WorkerOnTheWire, StaysJoinedThroughALinkFlapAndIsAnnouncedAgain)
{
    QPointer<TMC_Thread> worker = JoinAndWait();
    const auto joined = [&](const auto& records) {
        return announced(records, {modeIsInclude, changeToInclude, allowNewSources});
    };
    ASSERT_TRUE(joined(CaptureMldRecords(capture, joined)));

    // Let the join's own repetitions pass, so what follows answers the flap.
    CaptureMldRecords(capture, [](const auto&) { return false; }, std::chrono::milliseconds(2500));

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
    QPointer<TMC_Thread> worker = JoinAndWait();
    link->DeleteHostInterface();
    worker->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));

    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, "Leave Error");
    EXPECT_EQ(shown[0].Text, Format("Leave failed with error:%d\n%s", ENODEV, SystemErrorText(ENODEV).c_str()));
    EXPECT_TRUE(row.Idle());
    EXPECT_EQ(OpenSocketCount(), socketsBefore);
}

} // namespace
