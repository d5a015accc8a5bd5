/*
 * Feeds crafted runs of datagrams to a fresh check and compares what it reports with tables of
 * expected results. The run builders number their datagrams by index and skip those left out, so a
 * test knows exactly which gap it made. The recognition tests read the payload straight after
 * feeding. The loss tests first settle the stream, then read the counts and take the loss event,
 * which can be taken once. The tests at the end cover datagrams that do not fit the payload and
 * loss found before the payload is known.
 */
#include "stream/StreamCheck.h"
#include "engine/StreamLossText.h"

#include "StreamDatagrams.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace StreamDatagrams;

// The PID of the TS runs, and therefore the PID that the event for bare TS with a datagram left
// out must name.
constexpr uint16_t Video = 0x100;

using Datagrams = std::vector<Bytes>;

Datagrams repeated(int count, const Bytes& datagram)
{
    // Parentheses pick the constructor taking a count and a value. The copies are identical, so
    // any sequence number or counter inside stands still.
    return Datagrams(count, datagram);
}

Datagrams rtpRun(uint16_t first, int count, const std::set<int>& leftOut = {})
{
    // The numbers in leftOut are compared before the cast to 16 bits, so they run on past the
    // wrap. With first 65500, leaving out 65535 and 65536 drops the datagrams at i = 35 and i =
    // 36, whose sequence numbers are 65535 and 0.
    Datagrams datagrams;
    for (int i = 0; i < count; ++i)
        if (!leftOut.count(first + i))
            datagrams.push_back(Rtp(static_cast<uint16_t>(first + i)));
    return datagrams;
}

// RTP datagrams each carrying seven TS packets of one PID, counters following on.
Datagrams tsOverRtpRun(uint16_t first, int count, const std::set<int>& leftOut = {})
{
    Datagrams datagrams;
    // The first counter comes from the index, not from how many datagrams were pushed, so one left
    // out leaves a gap in the counters as well as in the RTP sequence. The cast wraps at 256, a
    // multiple of 16, so the four counter bits still follow on.
    for (int i = 0; i < count; ++i)
        if (!leftOut.count(first + i))
            datagrams.push_back(Rtp(
                static_cast<uint16_t>(first + i), FullTs(Video, static_cast<uint8_t>(7 * i)), Ssrc, Mp2tPayloadType));
    return datagrams;
}

// With no sequence number to go by, leftOut holds plain indexes from 0, and the counters alone
// show the gap.
Datagrams bareTsRun(int count, const std::set<int>& leftOut = {})
{
    Datagrams datagrams;
    for (int i = 0; i < count; ++i)
        if (!leftOut.count(i))
            datagrams.push_back(FullTs(Video, static_cast<uint8_t>(7 * i)));
    return datagrams;
}

// The head is taken by value, so it can be extended and returned without touching the caller's
// run. It lets a table row join runs and single datagrams in one expression.
Datagrams operator+(Datagrams head, const Datagrams& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// At a steady pace of a millisecond, each datagram in its own slot.
void checkAll(StreamCheck& check, const Datagrams& datagrams)
{
    // Each arrival time is built on the last one the check recorded, so a second call with the
    // same check carries on where the first stopped.
    for (const Bytes& datagram : datagrams)
        CheckDatagram(check, datagram, check.LastArrivalNs + 1'000'000);
}

// The name becomes the end of the test's name, so it must be unique in its table and hold only
// letters and digits.
struct RecognitionCase {
    const char* name;
    Datagrams datagrams;
    StreamPayload payload;

    // GoogleTest finds this by argument-dependent lookup and prints the name instead of dumping
    // the bytes of every datagram.
    friend void PrintTo(const RecognitionCase& param, std::ostream* out) { *out << param.name; }
};

class StreamRecognition : public testing::TestWithParam<RecognitionCase> { };

TEST_P(StreamRecognition, NamesThePayloadFromTheFirstDatagrams)
{
    StreamCheck check;
    // The stream is not settled here: the payload must be known from the datagrams alone.
    checkAll(check, GetParam().datagrams);
    EXPECT_EQ(check.Payload, GetParam().payload);
}

Datagrams alternatingKinds(int count)
{
    Datagrams datagrams;
    // Even indexes give bare TS and odd ones RTP, so no two neighbours are of the same kind.
    for (int i = 0; i < count; ++i)
        datagrams.push_back(i % 2 ? Rtp(static_cast<uint16_t>(i), Bytes(100)) : FullTs(Video, static_cast<uint8_t>(i)));
    return datagrams;
}

// Two senders' RTP streams, one datagram each in turn.
Datagrams interleavedSsrcs(int count)
{
    Datagrams datagrams;
    // The first four are sequence 0 from Ssrc, 1000 from Ssrc + 1, then 1 and 1001. Each sender's
    // own numbers follow on, though the sequence jumps at each datagram.
    for (int i = 0; i < count; ++i)
        datagrams.push_back(Rtp(static_cast<uint16_t>(1000 * (i % 2) + i / 2), Bytes(100), Ssrc + i % 2));
    return datagrams;
}

// Several rows sit on either side of a limit. Four RTP datagrams decide the payload where three do
// not, and a mix of kinds is still undecided after 63 datagrams but given up at 64. Three RTP
// datagrams amid bare TS change nothing, while ten in a row after it do. The RTCP rows begin with
// 0x80 as RTP does, so that byte alone must not be enough.
INSTANTIATE_TEST_SUITE_P(Payloads, StreamRecognition,
    testing::Values(RecognitionCase{"Rtp", rtpRun(0, 4), StreamPayload::Rtp},
        RecognitionCase{"RtpEmptyPayloads", {Rtp(1, {}), Rtp(2, {}), Rtp(3, {}), Rtp(4, {})}, StreamPayload::Rtp},
        RecognitionCase{"RtpNotYetDecided", rtpRun(0, 3), StreamPayload::Recognising},
        RecognitionCase{"TsOverRtpPayloadType33", tsOverRtpRun(0, 4), StreamPayload::MpegTsOverRtp},
        RecognitionCase{"TsOverRtpDynamicPayloadType",
            {Rtp(1, FullTs(Video, 0)), Rtp(2, FullTs(Video, 7)), Rtp(3, FullTs(Video, 14)), Rtp(4, FullTs(Video, 5))},
            StreamPayload::MpegTsOverRtp},
        RecognitionCase{"PayloadType33WithoutTsPacketsIsRtp",
            {Rtp(1, Bytes(100), Ssrc, Mp2tPayloadType), Rtp(2, Bytes(100), Ssrc, Mp2tPayloadType),
                Rtp(3, Bytes(100), Ssrc, Mp2tPayloadType), Rtp(4, Bytes(100), Ssrc, Mp2tPayloadType)},
            StreamPayload::Rtp},
        RecognitionCase{"BareTs", bareTsRun(4), StreamPayload::MpegTs},
        RecognitionCase{"BareTsOnePacketADatagram", repeated(4, Ts(TsPacket{})), StreamPayload::MpegTs},
        RecognitionCase{"Zeros", repeated(4, Bytes(1316, 0)), StreamPayload::NoSequenceNumbers},
        RecognitionCase{"Text", repeated(4, Bytes{'h', 'e', 'l', 'l', 'o'}), StreamPayload::NoSequenceNumbers},
        RecognitionCase{"EmptyDatagrams", repeated(4, Bytes{}), StreamPayload::NoSequenceNumbers},
        RecognitionCase{"RtcpSenderReports",
            repeated(4, Bytes{0x80, 200, 0, 6, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
            StreamPayload::NoSequenceNumbers},
        RecognitionCase{"TsWithABadSyncByte", repeated(4, Bytes(188 * 7, 0x47)) + repeated(4, Bytes(188 * 7, 0x46)),
            StreamPayload::MpegTs},
        RecognitionCase{"RtpAfterAStrayDatagram", Datagrams{Bytes(50, 1)} + rtpRun(0, 4), StreamPayload::Rtp},
        RecognitionCase{"KindsMixedForAWhile", alternatingKinds(63), StreamPayload::Recognising},
        RecognitionCase{"KindsMixedForTooLong", alternatingKinds(64), StreamPayload::NoSequenceNumbers},
        // Two senders are a broken channel, but still RTP, so each is counted.
        RecognitionCase{"SsrcsInterleaved", interleavedSsrcs(4), StreamPayload::Rtp},
        // What arrives changed: the payload is recognised again.
        RecognitionCase{"RecognisedAgainWhenWhatArrivesChanges", bareTsRun(4) + rtpRun(0, 10), StreamPayload::Rtp},
        RecognitionCase{
            "AStrayOfAnotherKindChangesNothing", bareTsRun(8) + rtpRun(0, 3) + bareTsRun(4), StreamPayload::MpegTs}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamPayloadName, IsTheWordTheUserSees)
{
    EXPECT_STREQ(StreamPayloadName(StreamPayload::Rtp), "RTP");
    EXPECT_STREQ(StreamPayloadName(StreamPayload::MpegTsOverRtp), "MPEG-TS over RTP");
    EXPECT_STREQ(StreamPayloadName(StreamPayload::MpegTs), "MPEG-TS");
    EXPECT_STREQ(StreamPayloadName(StreamPayload::NoSequenceNumbers), "no sequence numbers");
    // An undecided payload shares its words with one that has no sequence numbers, so code that
    // must tell them apart has to compare the enum, not the text.
    EXPECT_STREQ(StreamPayloadName(StreamPayload::Recognising), "no sequence numbers");
}

// The unit of lostInNetwork depends on the payload: datagrams where there is an RTP sequence, TS
// packets for bare TS. The event is what the one hand-over must hold at the end.
struct LossCase {
    const char* name;
    Datagrams datagrams;
    StreamPayload payload;
    uint64_t lostInNetwork;
    uint64_t continuityErrors;
    StreamLoss event;

    friend void PrintTo(const LossCase& param, std::ostream* out) { *out << param.name; }
};

class StreamLossCount : public testing::TestWithParam<LossCase> { };

// Only counts, the sequence range and the PID are compared, so an expected event need not set its
// payload or the other fields.
void expectSameLoss(const StreamLoss& found, const StreamLoss& expected)
{
    EXPECT_EQ(found.Count, expected.Count);
    EXPECT_EQ(found.Rtp.Count, expected.Rtp.Count);
    EXPECT_EQ(found.Rtp.FirstSequence, expected.Rtp.FirstSequence);
    EXPECT_EQ(found.Rtp.LastSequence, expected.Rtp.LastSequence);
    EXPECT_EQ(found.Ts.Count, expected.Ts.Count);
    EXPECT_EQ(found.Ts.Pid, expected.Ts.Pid);
}

// Once the stream is over, so nothing missing is still on its way.
TEST_P(StreamLossCount, CountsExactlyWhatWasLeftOut)
{
    const LossCase& test = GetParam();
    StreamCheck check;
    checkAll(check, test.datagrams);
    // Settling must come before the counts are read and the loss is taken, or a gap near the end
    // could still be waiting for a datagram out of order.
    SettleStream(check, 0, true);
    const StreamCounts counts = CountsOf(check);
    EXPECT_EQ(counts.Payload, test.payload);
    // Datagrams seen while the payload was still being recognised count too, so the total equals
    // the whole run.
    EXPECT_EQ(counts.Datagrams, test.datagrams.size());
    EXPECT_EQ(counts.LostInNetwork, test.lostInNetwork);
    EXPECT_EQ(counts.Indicators.ContinuityErrors, test.continuityErrors);
    EXPECT_EQ(counts.Unfit, 0u);
    expectSameLoss(TakeLoss(check), test.event);
    EXPECT_TRUE(TakeLoss(check).Empty()) << "a loss is taken once";
}

// The range only spans the loss and may hold datagrams that did arrive, so the count is passed
// separately. Leaving out 50, 120 and 121 gives a count of 3 with the range 50 to 121.
StreamLoss rtpLoss(uint64_t count, uint16_t first, uint16_t last)
{
    StreamLoss loss;
    loss.Count = count;
    loss.Rtp = {count, first, last};
    return loss;
}

StreamLoss tsLoss(uint64_t count, uint16_t pid)
{
    StreamLoss loss;
    loss.Count = count;
    // The false says that no other PID lost packets; true would make the event's text add "and
    // others".
    loss.Ts = {count, pid, false};
    return loss;
}

// For bare TS without index 60, datagram 59 ends on counter 419 mod 16 = 3 and datagram 61 starts
// on 427 mod 16 = 11. Counter 4 was due, so 7 packets are missing in 1 break. Over RTP, leaving
// out 50, 120 and 121 is 3 datagrams but only 2 breaks, as the last two are neighbours. The
// repeated row sends index 60 twice and then 61, which follows on.
INSTANTIATE_TEST_SUITE_P(Streams, StreamLossCount,
    testing::Values(LossCase{"RtpWhole", rtpRun(100, 1000), StreamPayload::Rtp, 0, 0, {}},
        LossCase{"RtpLeftOut",
            rtpRun(4700, 100, {4711, 4712, 4713, 4714, 4715, 4716, 4717, 4718, 4719, 4720, 4721, 4722}),
            StreamPayload::Rtp, 12, 0, rtpLoss(12, 4711, 4722)},
        LossCase{"RtpLeftOutThroughTheWrap", rtpRun(65500, 100, {65535, 65536}), StreamPayload::Rtp, 2, 0,
            rtpLoss(2, 65535, 0)},
        // Checked already while the payload was being recognised.
        LossCase{"RtpLeftOutWhileRecognising", rtpRun(10, 20, {12}), StreamPayload::Rtp, 1, 0, rtpLoss(1, 12, 12)},
        LossCase{"TsOverRtpWhole", tsOverRtpRun(0, 200), StreamPayload::MpegTsOverRtp, 0, 0, {}},
        // The RTP sequence gives the loss, in datagrams; the counters only their own errors.
        LossCase{"TsOverRtpLeftOut", tsOverRtpRun(0, 200, {50, 120, 121}), StreamPayload::MpegTsOverRtp, 3, 2,
            rtpLoss(3, 50, 121)},
        LossCase{"BareTsWhole", bareTsRun(200), StreamPayload::MpegTs, 0, 0, {}},
        LossCase{"BareTsLeftOut", bareTsRun(200, {60}), StreamPayload::MpegTs, 7, 1, tsLoss(7, Video)},
        // A datagram repeated whole is no continuity break.
        LossCase{"BareTsRepeated", bareTsRun(61) + Datagrams{bareTsRun(61).back(), bareTsRun(62).back()},
            StreamPayload::MpegTs, 0, 0, {}},
        LossCase{"NoSequenceNumbersNoLoss", repeated(100, Bytes(500, 0)), StreamPayload::NoSequenceNumbers, 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamCheck, CountsDatagramsOfAnotherShapeApart)
{
    StreamCheck check;
    // The 40 zero bytes arrive between sequences 9 and 10. They carry no RTP number, so they are
    // counted as unfit and the sequence around them stays whole.
    checkAll(check, rtpRun(0, 10) + Datagrams{Bytes(40, 0)} + rtpRun(10, 10));
    checkAll(check, tsOverRtpRun(0, 0));
    const StreamCounts counts = CountsOf(check);
    EXPECT_EQ(counts.Unfit, 1u);
    EXPECT_EQ(counts.LostInNetwork, 0u);
}

TEST(StreamCheck, TsOverRtpWithoutWholePacketsIsSequencedButUnfit)
{
    StreamCheck check;
    // The payload of 100 bytes is shorter than one TS packet, yet the header's sequence 10 still
    // fills the place between 9 and 11, hence one unfit datagram and no loss.
    checkAll(check, tsOverRtpRun(0, 10) + Datagrams{Rtp(10, Bytes(100), Ssrc, Mp2tPayloadType)} + tsOverRtpRun(11, 5));
    const StreamCounts counts = CountsOf(check);
    EXPECT_EQ(counts.Payload, StreamPayload::MpegTsOverRtp);
    EXPECT_EQ(counts.Unfit, 1u);
    EXPECT_EQ(counts.LostInNetwork, 0u);
}

TEST(StreamCheck, KeepsLossFoundWhileRecognisingUntilThePayloadIsKnown)
{
    StreamCheck check;
    // Three datagrams are one short of a decision, and sequence 3 is already missing among them.
    checkAll(check, {Rtp(1), Rtp(2), Rtp(4)});
    SettleStream(check, 0, false);
    // The loss is held back rather than dropped: taking it now gives nothing and must not use it
    // up.
    EXPECT_TRUE(TakeLoss(check).Empty());
    // The fourth RTP datagram settles the payload, which releases the loss found earlier.
    CheckDatagram(check, Rtp(5), 0);
    ASSERT_EQ(check.Payload, StreamPayload::Rtp);
    expectSameLoss(TakeLoss(check), rtpLoss(1, 3, 3));
}

} // namespace
