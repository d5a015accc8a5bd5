// A channel's MPEG-TS, bare and over RTP, as the stream check reads it: what is a
// duplicate and what is loss, continuity in sequence order, sync bytes, the host's
// drops, the payload recognised again, and a whole stream judged.

#include "stream/StreamCheck.h"

#include "StreamDatagrams.h"
#include "TsStreamWriter.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace StreamDatagrams;

constexpr uint16_t Video = 0x100;
constexpr int64_t millisecond = 1'000'000;

// Datagram `index` of a bare stream of `packets` payload packets on one PID (their
// bytes the same but for the counter, as a test pattern's) and `nulls` null packets.
Bytes patternDatagram(int index, int packets, int nulls = 0)
{
    std::vector<TsPacket> all;
    for (int i = 0; i < packets; ++i)
        all.push_back(Packet(static_cast<uint8_t>(index * packets + i), Video));
    for (int i = 0; i < nulls; ++i)
        all.push_back(Packet(0, TsNullPid));
    return Ts(all);
}

// One datagram a millisecond.
void checkAt(StreamCheck& check, const Bytes& datagram, int slot)
{
    CheckDatagram(check, datagram, slot * millisecond);
}

struct PatternCase {
    const char* name;
    int packets;
    int nulls;
    std::set<int> leftOut;
    uint64_t lost;
    uint64_t continuityErrors;

    friend void PrintTo(const PatternCase& param, std::ostream* out) { *out << param.name; }
};

class BareTsPattern : public testing::TestWithParam<PatternCase> { };

// Such a stream comes round to the same bytes every few datagrams: never a duplicate.
TEST_P(BareTsPattern, RepeatsOfItsOwnBytesAreNeitherDuplicatesNorLoss)
{
    const PatternCase& test = GetParam();
    StreamCheck check;
    for (int i = 0; i < 200; ++i)
        if (!test.leftOut.count(i))
            checkAt(check, patternDatagram(i, test.packets, test.nulls), i);
    const StreamCounts counts = CountsOf(check);
    ASSERT_EQ(counts.Payload, StreamPayload::MpegTs);
    EXPECT_EQ(counts.Duplicates, 0u);
    EXPECT_EQ(counts.LostInNetwork, test.lost);
    EXPECT_EQ(counts.Indicators.ContinuityErrors, test.continuityErrors);
    EXPECT_EQ(counts.UnexplainedContinuityErrors, 0u);
}

INSTANTIATE_TEST_SUITE_P(Packings, BareTsPattern,
    testing::Values(PatternCase{"OnePacket", 1, 0, {}, 0, 0}, PatternCase{"TwoPackets", 2, 0, {}, 0, 0},
        PatternCase{"FourPackets", 4, 0, {}, 0, 0}, PatternCase{"SixPackets", 6, 0, {}, 0, 0},
        PatternCase{"SevenPackets", 7, 0, {}, 0, 0}, PatternCase{"TwoAndFiveNull", 2, 5, {}, 0, 0},
        // Twelve packets missing, the same bytes coming next as before the gap.
        PatternCase{"FourPacketsThreeDatagramsLost", 4, 0, {100, 101, 102}, 12, 1},
        PatternCase{"TwoAndFiveNullThreeLost", 2, 5, {100, 101, 102}, 6, 1},
        // A counter tells missing packets only modulo 16.
        PatternCase{"SevenPacketsThreeLost", 7, 0, {100, 101, 102}, 5, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BareTsDuplicates, ADatagramRepeatedWholeIsOneDuplicateAndNoBreak)
{
    StreamCheck check;
    for (int i = 0; i < 100; ++i) {
        checkAt(check, patternDatagram(i, 4), 2 * i);
        // The network repeats datagram 50 at once.
        if (i == 50)
            checkAt(check, patternDatagram(i, 4), 2 * i);
    }
    const StreamCounts counts = CountsOf(check);
    EXPECT_EQ(counts.Duplicates, 1u);
    EXPECT_EQ(counts.Indicators.ContinuityErrors, 0u);
    EXPECT_EQ(counts.LostInNetwork, 0u);
}

TEST(BareTsDuplicates, NullPacketsOnlyAreNeverOne)
{
    StreamCheck check;
    for (int i = 0; i < 100; ++i)
        checkAt(check, i % 10 == 0 ? patternDatagram(i / 10, 7) : patternDatagram(0, 0, 7), i);
    EXPECT_EQ(CountsOf(check).Duplicates, 0u);
}

struct SyncCase {
    const char* name;
    uint8_t sync;
};

class BareTsSyncByte : public testing::TestWithParam<SyncCase> { };

TEST_P(BareTsSyncByte, AWrongSyncByteIsASyncByteErrorNeverLossOrABrokenCounter)
{
    StreamCheck check;
    for (int i = 0; i < 100; ++i) {
        Bytes datagram = patternDatagram(i, 7);
        if (i == 50)
            datagram[188 * 3] = GetParam().sync;
        checkAt(check, datagram, i);
    }
    const StreamCounts counts = CountsOf(check);
    ASSERT_EQ(counts.Payload, StreamPayload::MpegTs);
    EXPECT_EQ(counts.Indicators.SyncByteErrors, 1u);
    EXPECT_EQ(counts.Indicators.SyncLosses, 0u);
    EXPECT_EQ(counts.Indicators.ContinuityErrors, 0u);
    EXPECT_EQ(counts.LostInNetwork, 0u);
    EXPECT_EQ(counts.Unfit, 0u);
}

INSTANTIATE_TEST_SUITE_P(Bytes, BareTsSyncByte, testing::Values(SyncCase{"0x46", 0x46}, SyncCase{"0x00", 0x00}),
    [](const auto& info) { return std::string(info.param.name == std::string("0x46") ? "Byte46" : "Byte00"); });

Bytes tsOverRtp(uint16_t sequence)
{
    return Rtp(sequence, FullTs(Video, static_cast<uint8_t>(7 * sequence)), Ssrc, Mp2tPayloadType, 90u * sequence);
}

// The RTP sequence says only out of order: the counters are read in sequence order.
TEST(TsOverRtpOrder, SwappedDatagramsAreOutOfOrderNeverAContinuityError)
{
    StreamCheck check;
    for (uint16_t i = 0; i < 200; ++i) {
        const uint16_t sequence = i == 100 ? 101 : i == 101 ? 100 : i;
        checkAt(check, tsOverRtp(sequence), i);
    }
    SettleStream(check, 200 * millisecond, true);
    const StreamCounts counts = CountsOf(check);
    ASSERT_EQ(counts.Payload, StreamPayload::MpegTsOverRtp);
    EXPECT_EQ(counts.OutOfOrder, 1u);
    EXPECT_EQ(counts.Indicators.ContinuityErrors, 0u);
    EXPECT_EQ(counts.UnexplainedContinuityErrors, 0u);
    EXPECT_EQ(counts.LostInNetwork, 0u);
}

TEST(TsOverRtpOrder, ADatagramHeldBackFarIsLateAndItsGapExplained)
{
    StreamCheck check;
    for (uint16_t i = 0; i < 400; ++i)
        if (i != 100)
            checkAt(check, tsOverRtp(i), i);
    // Long after the reorder window: counted lost, then late.
    checkAt(check, tsOverRtp(100), 400);
    SettleStream(check, 400 * millisecond, true);
    const StreamCounts counts = CountsOf(check);
    EXPECT_EQ(counts.LostInNetwork, 1u);
    EXPECT_EQ(counts.Late, 1u);
    EXPECT_EQ(counts.Indicators.ContinuityErrors, 1u);
    EXPECT_EQ(counts.UnexplainedContinuityErrors, 0u);
}

// A PID's packet without payload after the loss (a PCR alone) does not make the
// gap its next payload packet shows one without loss.
TEST(TsOverRtpOrder, ALossIsStillExplainedAfterAPacketWithoutPayload)
{
    constexpr uint16_t Audio = 0x101;
    StreamCheck check;
    uint8_t video = 0;
    uint8_t audio = 0;
    const auto datagram = [&](uint16_t sequence, bool pcrAlone) {
        std::vector<TsPacket> packets;
        if (pcrAlone) {
            packets.push_back(Packet(static_cast<uint8_t>(video - 1), Video, AdaptationOnly));
            while (packets.size() < 7)
                packets.push_back(Packet(audio++ & 0x0F, Audio));
        } else {
            while (packets.size() < 7)
                packets.push_back(Packet(video++ & 0x0F, Video));
        }
        return Rtp(sequence, Ts(packets), Ssrc, Mp2tPayloadType, 90u * sequence);
    };
    for (uint16_t i = 0; i < 300; ++i) {
        const Bytes bytes = datagram(i, i == 51);
        if (i != 50)
            checkAt(check, bytes, i);
    }
    SettleStream(check, 300 * millisecond, true);
    const StreamCounts counts = CountsOf(check);
    EXPECT_EQ(counts.LostInNetwork, 1u);
    EXPECT_EQ(counts.Indicators.ContinuityErrors, 1u);
    EXPECT_EQ(counts.UnexplainedContinuityErrors, 0u);
}

// A stream whose start is junk is recognised again once clean RTP comes, and so is
// an encoder that changes from bare MPEG-TS to RTP; no count falls.
TEST(StreamPayloadChange, IsRecognisedAgainAndToldOnce)
{
    StreamCheck check;
    int slot = 0;
    for (int i = 0; i < 100; ++i)
        checkAt(check, Bytes(1316, static_cast<uint8_t>(i)), slot++);
    EXPECT_EQ(CountsOf(check).Payload, StreamPayload::NoSequenceNumbers);
    TakeLoss(check);
    for (uint16_t i = 0; i < 100; ++i)
        checkAt(check, tsOverRtp(i), slot++);
    StreamLoss change = TakeLoss(check);
    EXPECT_TRUE(change.PayloadChanged);
    EXPECT_EQ(change.FormerPayload, StreamPayload::NoSequenceNumbers);
    EXPECT_EQ(change.Payload, StreamPayload::MpegTsOverRtp);
    EXPECT_FALSE(TakeLoss(check).PayloadChanged) << "told once";
    StreamCounts counts = CountsOf(check);
    EXPECT_EQ(counts.LostInNetwork, 0u);
    EXPECT_EQ(counts.Indicators.ContinuityErrors, 0u);

    // Bare MPEG-TS with a loss, then RTP again.
    for (int i = 0; i < 50; ++i)
        if (i != 20)
            checkAt(check, patternDatagram(i, 7), slot++);
    change = TakeLoss(check);
    EXPECT_TRUE(change.PayloadChanged);
    EXPECT_EQ(change.FormerPayload, StreamPayload::MpegTsOverRtp);
    counts = CountsOf(check);
    EXPECT_EQ(counts.Payload, StreamPayload::MpegTs);
    EXPECT_EQ(counts.LostInNetwork, 7u);
    for (uint16_t i = 200; i < 300; ++i)
        checkAt(check, tsOverRtp(i), slot++);
    const StreamCounts after = CountsOf(check);
    EXPECT_EQ(after.Payload, StreamPayload::MpegTsOverRtp);
    EXPECT_GE(after.LostInNetwork, counts.LostInNetwork);
    EXPECT_GE(after.Received, counts.Received);
    EXPECT_GE(after.Indicators.ContinuityErrors, counts.Indicators.ContinuityErrors);
}

// While only the channel's datagrams reach the socket, what it drops is the
// channel's; once another sender's came, only the bound the counters give.
TEST(BareTsHostDrops, AreTheSocketsOwnCountWhileNoOneElseSent)
{
    StreamCheck alone;
    StreamCheck shared;
    for (int i = 0; i < 200; ++i) {
        if (i >= 100 && i < 110)
            continue; // dropped by the host
        if (i == 110) {
            NoteHostDrops(alone, 10);
            NoteOtherSenders(shared, 40);
            NoteHostDrops(shared, 50);
        }
        checkAt(alone, patternDatagram(i, 7), i);
        checkAt(shared, patternDatagram(i, 7), i);
    }
    const StreamCounts own = CountsOf(alone);
    EXPECT_EQ(own.DroppedByHost, 10u);
    EXPECT_FALSE(own.DroppedByHostIsBound);
    EXPECT_EQ(own.LostInNetwork, 0u);
    const StreamCounts bound = CountsOf(shared);
    EXPECT_TRUE(bound.DroppedByHostIsBound);
    // Ten datagrams of seven packets: the counter shows 70 mod 16, in one datagram.
    EXPECT_EQ(bound.DroppedByHost, 1u);
    EXPECT_EQ(bound.SocketDrops, 50u);
}

// A whole stream with its tables and clocks over RTP, one datagram lost: every
// indicator quiet but the continuity count the loss explains, the program named.
TEST(TsOverRtpStream, IsJudgedWholeAndItsProgramNamed)
{
    TsStreamWriter::Writer writer;
    StreamCheck check;
    for (uint16_t ms = 0; ms < 3000; ++ms)
        if (ms != 1000)
            CheckDatagram(check, Rtp(ms, writer.Datagram(ms), Ssrc, Mp2tPayloadType, 90u * ms), ms * millisecond);
        else
            writer.Datagram(ms);
    SettleStream(check, 3000 * millisecond, true);
    const StreamCounts counts = CountsOf(check);
    ASSERT_EQ(counts.Payload, StreamPayload::MpegTsOverRtp);
    EXPECT_EQ(counts.LostInNetwork, 1u);
    TsIndicators expected;
    expected.ContinuityErrors = counts.Indicators.ContinuityErrors;
    EXPECT_EQ(counts.Indicators, expected);
    EXPECT_GE(counts.Indicators.ContinuityErrors, 1u);
    EXPECT_EQ(counts.UnexplainedContinuityErrors, 0u);
    ASSERT_TRUE(counts.Mdi.HasLossRate);
    // Seven TS packets in the second that lost a datagram.
    EXPECT_DOUBLE_EQ(counts.Mdi.LargestMediaLossRate, 7);
    const TsServices services = ServicesOf(check);
    ASSERT_EQ(services.ProgramCount, 1);
    EXPECT_EQ(services.Programs[0].PcrPid, TsStreamWriter::VideoPid);
    EXPECT_EQ(services.StreamCount, 2);
}

} // namespace
