// The status sentence: the state word first, then the channel and its figures.

#include "engine/ChannelStatus.h"

#include <gtest/gtest.h>

namespace {

ChannelStatus receiving()
{
    ChannelStatus status;
    status.State = ChannelState::Receiving;
    status.Source = "2001:db8::5";
    status.Group = "ff3e::1";
    status.Port = 5000;
    status.InterfaceIndex = 2;
    status.InterfaceName = "eth0";
    status.InterfaceUp = true;
    status.HeldByKernel = true;
    status.Datagrams = 1000;
    status.Payload = StreamPayload::NoSequenceNumbers;
    status.Rate = 498.2;
    status.LastSender = "2001:db8::5";
    status.SecondsSinceLast = 0.23;
    return status;
}

TEST(ChannelStatusText, SaysTheStateWordFirstAndWhatTheRowHolds)
{
    struct Case {
        const char* name;
        ChannelStatus status;
        const char* sentence;
    };
    std::vector<Case> cases;
    cases.push_back({"idle", ChannelStatus{}, "Idle: no channel joined on this row."});
    ChannelStatus joining;
    joining.State = ChannelState::Joining;
    cases.push_back({"joining", joining, "Joining: resolving the channel, binding its port and joining it."});
    cases.push_back({"receiving", receiving(),
        "Receiving: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; no sequence numbers; 1000 "
        "datagrams, 498/s, "
        "0 dropped by this host; last from 2001:db8::5 0.2 s ago."});

    ChannelStatus quiet = receiving();
    quiet.State = ChannelState::Joined;
    quiet.Datagrams = 0;
    quiet.Payload = StreamPayload::Recognising;
    quiet.Rate = 0;
    quiet.Dropped = 7;
    quiet.OtherSenders = 3;
    quiet.LastSender = "2001:db8::9";
    quiet.SecondsSinceLast = 12.04;
    cases.push_back({"joined, others", quiet,
        "Joined: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; 0 datagrams, 0/s, 7 dropped by this "
        "host, "
        "3 from other senders; last from 2001:db8::9 12.0 s ago."});

    ChannelStatus fresh = receiving();
    fresh.State = ChannelState::Joined;
    fresh.Datagrams = 0;
    fresh.Payload = StreamPayload::Recognising;
    fresh.Rate = 0;
    fresh.LastSender.clear();
    fresh.SecondsSinceLast.reset();
    fresh.HeldByKernel.reset();
    cases.push_back({"joined, tables unreadable", fresh,
        "Joined: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), the kernel's membership tables cannot be read; "
        "0 datagrams, 0/s, 0 dropped by this host; no datagram yet."});

    ChannelStatus slow = receiving();
    slow.Rate = 0.5;
    cases.push_back({"slow", slow,
        "Receiving: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; no sequence numbers; 1000 "
        "datagrams, 0.5/s, "
        "0 dropped by this host; last from 2001:db8::5 0.2 s ago."});

    ChannelStatus gone = receiving();
    gone.State = ChannelState::Lost;
    gone.InterfaceName.clear();
    gone.FormerInterfaceName = "eth0";
    gone.InterfaceUp = false;
    gone.HeldByKernel = false;
    cases.push_back({"gone", gone,
        "Lost: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), which is gone, not held by the kernel; no sequence "
        "numbers; 1000 datagrams, "
        "498/s, 0 dropped by this host; last from 2001:db8::5 0.2 s ago."});

    ChannelStatus down = receiving();
    down.State = ChannelState::Lost;
    down.InterfaceUp = false;
    down.HeldByKernel = false;
    cases.push_back({"down", down,
        "Lost: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), which is down, not held by the kernel; no sequence "
        "numbers; 1000 datagrams, "
        "498/s, 0 dropped by this host; last from 2001:db8::5 0.2 s ago."});

    ChannelStatus dropped = receiving();
    dropped.State = ChannelState::Lost;
    dropped.HeldByKernel = false;
    dropped.DroppedByKernel = true;
    cases.push_back({"dropped for good", dropped,
        "Lost: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), not held by the kernel, which dropped the membership for "
        "good; Leave, then Join to join it again; no sequence numbers; 1000 datagrams, 498/s, 0 dropped by this host; "
        "last from 2001:db8::5 0.2 s "
        "ago."});

    ChannelStatus picked = receiving();
    picked.InterfaceChosenByKernel = true;
    cases.push_back({"IF-ID 0, found", picked,
        "Receiving: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), picked by the kernel, held by the kernel; no "
        "sequence numbers; "
        "1000 datagrams, 498/s, 0 dropped by this host; last from 2001:db8::5 0.2 s ago."});
    ChannelStatus unseen = receiving();
    unseen.State = ChannelState::Lost;
    unseen.InterfaceChosenByKernel = true;
    unseen.InterfaceIndex = 0;
    unseen.InterfaceName.clear();
    unseen.HeldByKernel = false;
    cases.push_back({"IF-ID 0, not found", unseen,
        "Lost: (2001:db8::5, ff3e::1) port 5000 on the interface the kernel picks (0), not found in its tables, not "
        "held by the kernel; no sequence numbers; 1000 datagrams, 498/s, 0 dropped by this host; last from 2001:db8::5 "
        "0.2 s ago."});

    ChannelStatus querier = receiving();
    querier.Mld = MldMode::Mldv1Querier;
    cases.push_back({"MLDv1 querier", querier,
        "Receiving: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; MLDv1: an MLDv1 querier on the "
        "link made the kernel fall back to MLDv1, so the routers are told an any-source join and the source filter "
        "is not announced; no sequence numbers; 1000 datagrams, 498/s, 0 dropped by this host; last from 2001:db8::5 "
        "0.2 s ago."});
    ChannelStatus v2 = receiving();
    v2.Mld = MldMode::Mldv2Forced;
    cases.push_back({"MLDv2 forced: no warning", v2,
        "Receiving: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; no sequence numbers; 1000 "
        "datagrams, 498/s, "
        "0 dropped by this host; last from 2001:db8::5 0.2 s ago."});

    ChannelStatus v1 = receiving();
    v1.Mld = MldMode::Mldv1Forced;
    cases.push_back({"MLDv1", v1,
        "Receiving: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; MLDv1 is forced on this "
        "interface, "
        "so the routers are told an any-source join and the source filter is not announced; no sequence numbers; 1000 "
        "datagrams, 498/s, "
        "0 dropped by this host; last from 2001:db8::5 0.2 s ago."});

    for (const Case& c : cases) {
        EXPECT_EQ(DescribeStatus(c.status), c.sentence) << c.name;
        EXPECT_EQ(DescribeStatus(c.status).rfind(std::string(StateWord(c.status.State)) + ":", 0), 0u) << c.name;
    }
}

TEST(ChannelStatusText, NamesThePayloadAndSaysWhereDatagramsWereLost)
{
    struct Case {
        const char* name;
        StreamPayload payload;
        bool withLoss;
        uint64_t datagrams;
        double rate;
        uint64_t lost;
        uint64_t dropped;
        const char* sentence;
    };
    const Case cases[] = {
        {"MPEG-TS over RTP, lost in the network", StreamPayload::MpegTsOverRtp, true, 199995, 49980, 5, 0,
            "Receiving with loss: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; MPEG-TS over RTP; "
            "199995 datagrams, 49980/s, 5 lost in the network, 0 dropped by this host; last from 2001:db8::5 0.0 s "
            "ago."},
        {"RTP, whole", StreamPayload::Rtp, false, 1200, 250, 0, 0,
            "Receiving: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; RTP; 1200 datagrams, 250/s, "
            "0 lost in the network, 0 dropped by this host; last from 2001:db8::5 0.0 s ago."},
        {"MPEG-TS, counted in TS packets", StreamPayload::MpegTs, true, 1200, 250, 21, 0,
            "Receiving with loss: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; MPEG-TS; 1200 "
            "datagrams, 250/s, 21 TS packets lost in the network, 0 dropped by this host; last from 2001:db8::5 0.0 s "
            "ago."},
        {"no sequence numbers, dropped by this host", StreamPayload::NoSequenceNumbers, true, 500, 90, 0, 4000,
            "Receiving with loss: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held by the kernel; no sequence "
            "numbers; 500 datagrams, 90/s, 4000 dropped by this host; last from 2001:db8::5 0.0 s ago."},
    };
    for (const Case& c : cases) {
        ChannelStatus status = receiving();
        status.Payload = c.payload;
        status.WithLoss = c.withLoss;
        status.Datagrams = c.datagrams;
        status.Rate = c.rate;
        status.LostInNetwork = c.lost;
        status.Dropped = c.dropped;
        status.SecondsSinceLast = 0.01;
        EXPECT_EQ(DescribeStatus(status), c.sentence) << c.name;
    }
}

TEST(ChannelStatusText, LossQualifiesOnlyReceiving)
{
    EXPECT_STREQ(StateWord(ChannelState::Receiving, true), "Receiving with loss");
    EXPECT_STREQ(StateWord(ChannelState::Receiving, false), "Receiving");
    EXPECT_STREQ(StateWord(ChannelState::Joined, true), "Joined");
    EXPECT_STREQ(StateWord(ChannelState::Lost, true), "Lost");
}

TEST(ChannelStatusText, StateWords)
{
    EXPECT_STREQ(StateWord(ChannelState::Idle), "Idle");
    EXPECT_STREQ(StateWord(ChannelState::Joining), "Joining");
    EXPECT_STREQ(StateWord(ChannelState::Joined), "Joined");
    EXPECT_STREQ(StateWord(ChannelState::Receiving), "Receiving");
    EXPECT_STREQ(StateWord(ChannelState::Lost), "Lost");
}

} // namespace
