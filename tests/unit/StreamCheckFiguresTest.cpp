/*
 * Drives a StreamCheck with synthetic RTP and MPEG-TS datagrams and checks how it tells network
 * loss from host drops, sender restarts, silences and broken continuity counters. Datagrams go in
 * through CheckDatagram with an arrival time in nanoseconds, and host drops through NoteHostDrops
 * before the datagram that reveals the gap. CountsOf reads the running totals, while TakeLoss
 * fetches the loss event to be reported. The last test covers LossHandOver, which passes such
 * events from the worker to the main thread.
 */
#include "engine/LossHandOver.h"
#include "stream/StreamCheck.h"

#include "StreamDatagrams.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace StreamDatagrams;

constexpr uint16_t Video = 0x100;
constexpr uint16_t Audio = 0x101;
constexpr int64_t millisecond = 1'000'000;

// An RTP stream at 1,000 datagrams a second with a 90 kHz clock.
Bytes pacedRtp(uint16_t sequence, uint32_t ssrc = Ssrc)
{
    // 90 ticks of a 90 kHz clock are 1 ms, the same step checkRtpRun gives the arrivals, so the
    // transit time stays constant and the jitter is zero.
    return Rtp(sequence, Bytes(100), ssrc, DynamicPayloadType, 90u * sequence);
}

// Sends first to last, inclusive. Arrival is derived from the sequence number, so a jump in
// numbers is also a jump in time unless shiftNs makes up for it.
void checkRtpRun(StreamCheck& check, uint16_t first, uint16_t last, uint32_t ssrc = Ssrc, int64_t shiftNs = 0)
{
    // The counter is wider than the sequence number, so the loop also ends when last is 65535.
    for (uint32_t sequence = first; sequence <= last; ++sequence)
        CheckDatagram(check, pacedRtp(static_cast<uint16_t>(sequence), ssrc), sequence * millisecond + shiftNs);
}

TEST(StreamCheckHostDrops, BookTheNextGapOfTheStreamToTheHostNotOtherSendersDrops)
{
    StreamCheck check;
    checkRtpRun(check, 0, 100);
    // The socket dropped 50 datagrams: 3 of the channel's, the rest another sender's.
    NoteHostDrops(check, 50);
    // 101 to 103 are missing, so only 3 of the 50 noted drops are booked to this stream.
    checkRtpRun(check, 104, 300);
    SettleStream(check, 0, true);
    const StreamCounts counts = CountsOf(check);
    EXPECT_EQ(counts.DroppedByHost, 3u);
    EXPECT_EQ(counts.LostByHost, 3u);
    EXPECT_EQ(counts.SocketDrops, 50u);
    EXPECT_EQ(counts.LostInNetwork, 0u);
    EXPECT_EQ(TakeLoss(check).Count, 0u) << "the host's drops are no network loss event";
}

// Every PID finds its own gap after the drops, in whichever datagram it comes next,
// and may book as many packets as the dropped datagrams could hold.
TEST(StreamCheckHostDrops, BookEachPidsNextGapInPackets)
{
    StreamCheck check;
    // Each datagram moves its PID's counter on by 7 packets. The cast to 8 bits does no harm to a
    // 4-bit continuity counter, as 256 is a multiple of 16.
    auto datagram = [](uint16_t pid, int index) { return FullTs(pid, static_cast<uint8_t>(7 * index)); };
    for (int i = 0; i < 10; ++i) {
        CheckDatagram(check, datagram(Video, i), 0);
        CheckDatagram(check, datagram(Audio, i), 0);
    }
    // Video 10 and 11, and audio 10, dropped by the host; the next video comes first.
    NoteHostDrops(check, 3);
    // Closes the video gap alone; the audio gap shows only with audio 11 in the loop below, and
    // must still be booked to the host.
    CheckDatagram(check, datagram(Video, 12), 0);
    for (int i = 11; i < 20; ++i) {
        CheckDatagram(check, datagram(Audio, i), 0);
        CheckDatagram(check, datagram(Video, i + 2), 0);
    }
    const StreamCounts counts = CountsOf(check);
    ASSERT_EQ(counts.Payload, StreamPayload::MpegTs);
    // Two video datagrams and one audio datagram of 7 packets each: 14 + 7 = 21.
    EXPECT_EQ(counts.LostByHost, 21u);
    EXPECT_EQ(counts.LostInNetwork, 0u);
    EXPECT_EQ(counts.DroppedByHost, 3u);
}

TEST(StreamCheckStreams, InterleavedSsrcsAreCountedApartAndShownAsSeveral)
{
    StreamCheck check;
    for (uint16_t i = 0; i < 500; ++i) {
        CheckDatagram(check, pacedRtp(i, Ssrc), i * millisecond);
        // The second sender's numbers lie far from the first's, so counting both as one sequence
        // would show up as loss or restarts.
        CheckDatagram(check, pacedRtp(static_cast<uint16_t>(30000 + i), Ssrc + 1), i * millisecond + 1);
    }
    SettleStream(check, 500 * millisecond, true);
    const StreamCounts counts = CountsOf(check);
    EXPECT_EQ(counts.Payload, StreamPayload::Rtp);
    EXPECT_EQ(counts.Streams, 2u);
    EXPECT_EQ(counts.LostInNetwork, 0u);
    EXPECT_EQ(counts.Restarts, 0u);
    EXPECT_EQ(counts.Duplicates, 0u);
}

TEST(StreamCheckStreams, ANewSsrcThatStaysIsARestartNeverLoss)
{
    StreamCheck check;
    checkRtpRun(check, 100, 600);
    // The new sender starts at 40,000 ms, 39.4 s after the last datagram of the old one. The jump
    // from 600 to 40000 must not be taken for lost datagrams.
    checkRtpRun(check, 40000, 42000, Ssrc + 1, 0);
    const StreamCounts counts = CountsOf(check);
    EXPECT_EQ(counts.Restarts, 1u);
    EXPECT_EQ(counts.Streams, 1u);
    EXPECT_EQ(counts.LostInNetwork, 0u);
    const StreamLoss event = TakeLoss(check);
    EXPECT_EQ(event.Restarts, 1u);
    EXPECT_EQ(event.Count, 0u);
}

TEST(StreamCheckStreams, JitterIsKnownOnceTheClockRateIs)
{
    StreamCheck check;
    checkRtpRun(check, 0, 100);
    // The first 101 datagrams span just 100 ms, too short for the clock rate to be known.
    EXPECT_FALSE(CountsOf(check).HasJitter);
    checkRtpRun(check, 101, 1000);
    const StreamCounts counts = CountsOf(check);
    EXPECT_TRUE(counts.HasJitter);
    EXPECT_NEAR(counts.JitterSeconds, 0, 1e-9);
}

TEST(StreamCheckSilences, ASilenceFarBeyondTheSpacingIsAnOutage)
{
    StreamCheck check;
    checkRtpRun(check, 0, 500);
    // 300 ms of nothing, then the stream goes on where it was.
    checkRtpRun(check, 501, 1000, Ssrc, 300 * millisecond);
    const StreamCounts counts = CountsOf(check);
    EXPECT_EQ(counts.Outages, 1u);
    // Datagram 500 arrives at 500 ms and 501 at 801 ms: the shift plus the usual spacing of 1 ms.
    EXPECT_EQ(counts.LongestGapNs, 301 * millisecond);
    EXPECT_EQ(counts.LostInNetwork, 0u);
    const StreamLoss event = TakeLoss(check);
    EXPECT_EQ(event.Outages, 1u);
    EXPECT_EQ(event.LongestOutageNs, 301 * millisecond);
}

TEST(StreamCheckSilences, ASilenceOfAFewSpacingsIsNone)
{
    StreamCheck check;
    checkRtpRun(check, 0, 500);
    checkRtpRun(check, 501, 1000, Ssrc, 40 * millisecond);
    EXPECT_EQ(CountsOf(check).Outages, 0u);
    // The longest gap is recorded even when it is too short to count as an outage.
    EXPECT_EQ(CountsOf(check).LongestGapNs, 41 * millisecond);
}

// An intact RTP sequence with broken counters: lost before the RTP encapsulation.
TEST(StreamCheckContinuity, ErrorsUnderAnIntactRtpSequenceAreUnexplained)
{
    StreamCheck check;
    for (uint16_t i = 0; i < 100; ++i) {
        // The counter jumps by 3 once, at datagram 50, and then runs on evenly from there, hence a
        // single error.
        const uint8_t counter = static_cast<uint8_t>(7 * i + (i >= 50 ? 3 : 0));
        CheckDatagram(check, Rtp(i, FullTs(Video, counter), Ssrc, Mp2tPayloadType), 0);
    }
    const StreamCounts counts = CountsOf(check);
    ASSERT_EQ(counts.Payload, StreamPayload::MpegTsOverRtp);
    EXPECT_EQ(counts.Indicators.ContinuityErrors, 1u);
    EXPECT_EQ(counts.UnexplainedContinuityErrors, 1u);
    EXPECT_EQ(counts.LostInNetwork, 0u);
}

TEST(StreamCheckContinuity, ErrorsAfterLostDatagramsAreExplained)
{
    StreamCheck check;
    for (uint16_t i = 0; i < 300; ++i)
        if (i != 50)
            CheckDatagram(check, Rtp(i, FullTs(Video, static_cast<uint8_t>(7 * i)), Ssrc, Mp2tPayloadType), 0);
    // Read without settling: the run goes on long enough after the missing datagram 50 for it to
    // be counted as lost.
    const StreamCounts counts = CountsOf(check);
    EXPECT_EQ(counts.Indicators.ContinuityErrors, 1u);
    EXPECT_EQ(counts.UnexplainedContinuityErrors, 0u);
    EXPECT_EQ(counts.LostInNetwork, 1u);
}

// The worker offers while the main thread has not taken yet: nothing may be lost.
TEST(LossHandOver, KeepsWhatIsOfferedWhileTheSlotIsFull)
{
    auto loss = [](uint64_t count, uint16_t first) {
        StreamLoss found;
        found.Payload = StreamPayload::Rtp;
        found.Count = count;
        found.Rtp = {count, first, static_cast<uint16_t>(first + count - 1)};
        return found;
    };
    LossHandOver handOver;
    handOver.Offer(loss(2, 10));
    handOver.Offer(loss(3, 20));
    StreamLoss outage;
    outage.Outages = 1;
    outage.LongestOutageNs = 5;
    // An outage without lost datagrams joins the waiting loss of 3 and must leave its count and
    // range alone.
    handOver.Offer(outage);
    EXPECT_EQ(handOver.Take().Count, 2u);
    // Offering an empty loss once the slot is free brings out what was kept; the main thread then
    // takes the 3 lost datagrams and the outage as one event.
    handOver.Offer({});
    const StreamLoss later = handOver.Take();
    EXPECT_EQ(later.Count, 3u);
    EXPECT_EQ(later.Rtp.FirstSequence, 20);
    EXPECT_EQ(later.Outages, 1u);
    EXPECT_EQ(later.LongestOutageNs, 5);
    EXPECT_TRUE(handOver.Take().Empty());
}

} // namespace
