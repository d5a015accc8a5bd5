// The receive loop on a real link: a burst at full speed is accounted for whole,
// loss in the network is found exactly, only the channel counts, and Leave ends
// the worker under full load.

#include "OnTheLink.h"
#include "support/BoxRecorder.h"
#include "support/Kernel.h"
#include "support/Worker.h"
#include "unit/StreamDatagrams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using namespace StreamDatagrams;

class ReceiveOnTheLink : public OnTheLink {
protected:
    void SetUp() override
    {
        OnTheLink::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        settings = {UniqueGroup(), "5004", NamespacePair::PeerSource, link->HostInterfaceIndex()};
        worker = StartWorker(new TMC_Thread(true), settings, row);
        ASSERT_TRUE(WaitUntil([&] {
            return row.Active() && IncludeCount(settings.InterfaceIndex, settings.Group, settings.Source) == 1;
        }));
    }

    ReceiveCounts counts() const { return worker->Counters().Read(); }
    int port() const { return std::stoi(settings.Port); }

    ChannelSettings settings;
    QPointer<TMC_Thread> worker;
    RowButtons row;
    BoxRecorder boxes;
};

TEST_F(ReceiveOnTheLink, ABurstAtFullSpeedIsCountedWholeOrCountedAsDroppedByTheHost)
{
    constexpr uint64_t sent = 50000;
    link->SendFromPeer(NamespacePair::PeerSource, settings.Group, port(), static_cast<int>(sent));

    ASSERT_TRUE(WaitUntil([&] { return counts().Datagrams + counts().Dropped == sent; }))
        << counts().Datagrams << " counted, " << counts().Dropped << " dropped of " << sent;
    EXPECT_EQ(counts().OtherSenders, 0u);
    EXPECT_EQ(UdpReceiveQueue(port()).Drops, static_cast<long>(counts().Dropped));
    EXPECT_EQ(worker->Counters().Stream().Datagrams, counts().Datagrams);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ReceiveOnTheLink, OnlyTheSourcesDatagramsToTheGroupCount)
{
    // Another socket of the host joins another group of the same source; the host
    // then takes that group's datagrams to the port too.
    const std::string otherGroup = UniqueGroup();
    const int other = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(other, 0);
    sockaddr_in6 group{};
    group.sin6_family = AF_INET6;
    group.sin6_addr = ParseAddress(otherGroup);
    sockaddr_in6 source{};
    source.sin6_family = AF_INET6;
    source.sin6_addr = ParseAddress(NamespacePair::PeerSource);
    const group_source_req request = MembershipRequest(group, source, settings.InterfaceIndex);
    ASSERT_EQ(setsockopt(other, IPPROTO_IPV6, MCAST_JOIN_SOURCE_GROUP, &request, sizeof request), 0);

    const long framesBefore = ReceivedPackets(link->HostInterface());
    link->SendFromPeer(NamespacePair::PeerSource, otherGroup, port(), 20);
    // Unicast from the source to the host's own address and the port.
    link->SendFromPeer(NamespacePair::PeerSource, "2001:db8:1::1", port(), 7);
    link->SendFromPeer(NamespacePair::PeerSource, settings.Group, port(), 30);
    ASSERT_TRUE(WaitUntil([&] { return ReceivedPackets(link->HostInterface()) >= framesBefore + 57; }));
    ASSERT_TRUE(WaitUntil([&] { return counts().Datagrams == 30 && counts().OtherSenders == 7; }))
        << counts().Datagrams << " counted, " << counts().OtherSenders << " apart";
    // Time for any stray one to be counted.
    WaitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(counts().Datagrams, 30u);
    EXPECT_EQ(counts().OtherSenders, 7u);
    close(other);
}

// A stream sent with some datagrams left out on purpose.
struct LossCase {
    const char* Name;
    StreamPayload Payload;
    std::vector<int> LeftOut; // indexes of the datagrams not sent
    uint64_t Lost; // in the payload's units
};

void PrintTo(const LossCase& loss, std::ostream* out)
{
    *out << loss.Name;
}

class StreamLossOnTheLink : public ReceiveOnTheLink, public testing::WithParamInterface<LossCase> {
protected:
    static constexpr int Count = 1000;
    // Sequence numbers wrap at 65535 in the middle of the stream.
    static constexpr uint16_t FirstSequence = 65000;

    static Bytes datagram(StreamPayload payload, int index)
    {
        const auto sequence = static_cast<uint16_t>(FirstSequence + index);
        const auto counter = static_cast<uint8_t>(index * 7);
        switch (payload) {
        case StreamPayload::Rtp:
            return Rtp(sequence);
        case StreamPayload::MpegTsOverRtp:
            return Rtp(sequence, FullTs(0x100, counter), Ssrc, Mp2tPayloadType);
        default:
            return FullTs(0x100, counter);
        }
    }
};

TEST_P(StreamLossOnTheLink, ShowsExactlyTheDatagramsLeftOut)
{
    const LossCase& loss = GetParam();
    std::vector<std::vector<unsigned char>> stream;
    for (int i = 0; i < Count; ++i)
        if (std::find(loss.LeftOut.begin(), loss.LeftOut.end(), i) == loss.LeftOut.end())
            stream.push_back(datagram(loss.Payload, i));
    link->SendDatagramsFromPeer(NamespacePair::PeerSource, settings.Group, port(), stream);

    ASSERT_TRUE(WaitUntil([&] { return worker->Counters().Stream().Datagrams == stream.size(); }));
    EXPECT_EQ(counts().Dropped, 0u);
    const StreamCounts figures = worker->Counters().Stream();
    EXPECT_EQ(figures.Payload, loss.Payload);
    EXPECT_EQ(figures.LostInNetwork, loss.Lost);
    EXPECT_EQ(figures.OutOfOrder, 0u);
    EXPECT_EQ(figures.Duplicates, 0u);
    EXPECT_EQ(figures.Unfit, 0u);

    // The loss events, merged, from the first missing datagram to the last.
    StreamLoss events;
    WaitUntil([&] {
        MergeLoss(events, worker->Counters().TakeLoss());
        return events.Count >= loss.Lost;
    });
    EXPECT_EQ(events.Count, loss.Lost);
    if (!loss.LeftOut.empty() && loss.Payload != StreamPayload::MpegTs) {
        EXPECT_EQ(events.Rtp.FirstSequence, static_cast<uint16_t>(FirstSequence + loss.LeftOut.front()));
        EXPECT_EQ(events.Rtp.LastSequence, static_cast<uint16_t>(FirstSequence + loss.LeftOut.back()));
    } else if (!loss.LeftOut.empty()) {
        EXPECT_EQ(events.Ts.Pid, 0x100);
        EXPECT_FALSE(events.Ts.OtherPids);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamLossOnTheLink,
    testing::Values(LossCase{"RtpWhole", StreamPayload::Rtp, {}, 0},
        // One alone, two across the wrap at 65535, five in a row.
        LossCase{"RtpLeftOut", StreamPayload::Rtp, {10, 535, 536, 800, 801, 802, 803, 804}, 8},
        LossCase{"MpegTsWhole", StreamPayload::MpegTs, {}, 0},
        // Seven TS packets a datagram; two in a row are 14 counter steps, within 16.
        LossCase{"MpegTsLeftOut", StreamPayload::MpegTs, {20, 500, 501}, 21},
        LossCase{"MpegTsOverRtpWhole", StreamPayload::MpegTsOverRtp, {}, 0},
        LossCase{"MpegTsOverRtpLeftOut", StreamPayload::MpegTsOverRtp, {20, 600, 601}, 3}),
    [](const testing::TestParamInfo<LossCase>& info) { return std::string(info.param.Name); });

TEST_F(ReceiveOnTheLink, LeaveUnderFullLoadEndsTheWorkerAndTheKernelSendsItsLeave)
{
    // Room on the capture for the reports among the flood's frames.
    const int room = 64 << 20;
    setsockopt(capture, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        while (flooding)
            link->SendFromPeer(NamespacePair::PeerSource, settings.Group, port(), 2000);
    });
    const bool loaded = WaitUntil([&] { return counts().Datagrams > 20000; });

    worker->Terminate();
    const bool ended = WaitUntil([&] { return worker.isNull(); });
    flooding = false;
    flood.join();
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(ended);
    const auto leaveRecords = CaptureMldRecords(
        capture, [&](const auto& records) { return Seen(records, settings.Group, {MldRecord::BlockOldSources}); });
    EXPECT_TRUE(Seen(leaveRecords, settings.Group, {MldRecord::BlockOldSources}));
    EXPECT_EQ(IncludeCount(settings.InterfaceIndex, settings.Group, settings.Source), 0);
    EXPECT_TRUE(row.Idle());
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace
