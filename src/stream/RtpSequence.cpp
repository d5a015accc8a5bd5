/*
 * Follows one RTP stream's sequence numbers, books datagrams as received, lost, late or duplicate,
 * and reckons jitter from the timestamps. UpdateRtpSequence takes arrivals one by one: after
 * probation, steps ahead go through pace and advance, short steps back through behind, and larger
 * jumps count as loss if the timestamp agrees, or else are held until the next number confirms a
 * restart. Loss is decided late, once a number leaves the reorder window, and runs of it gather in
 * Open before they are merged into Pending. SettleRtpSequence books what the window still holds.
 */
#include "RtpSequence.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

using Sequence = RtpSequence;

// Extended numbers start here, so a datagram from before the first is not negative.
constexpr uint64_t origin = uint64_t{1} << 32;
constexpr uint32_t halfTimestampSpace = 1u << 31;
constexpr double halfSequenceSpace = 32768;
// The rate must be known this long before jitter is reckoned.
constexpr uint64_t clockRateAfterNs = 200'000'000;
constexpr double clockRates[]
    = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 90000, 96000, 176400, 192000};

// Seen is a ring of History bits, so the answer holds only for the last History numbers; an older
// one shares its bit with a newer.
bool seen(const Sequence& sequence, uint64_t number)
{
    return sequence.Seen[number % Sequence::History / 64] >> (number % 64) & 1;
}

void mark(Sequence& sequence, uint64_t number)
{
    sequence.Seen[number % Sequence::History / 64] |= uint64_t{1} << (number % 64);
}

// A bit comes round again after History numbers, so it must be cleared before a new number takes
// it over.
void forget(Sequence& sequence, uint64_t number)
{
    sequence.Seen[number % Sequence::History / 64] &= ~(uint64_t{1} << (number % 64));
}

// Merging an empty gap changes nothing, so this may be called whether or not a gap is open.
void closeGap(Sequence& sequence)
{
    MergeRtpGap(sequence.Pending, sequence.Open);
    sequence.Open = {};
}

void recordLost(Sequence& sequence, uint64_t first, uint64_t count)
{
    if (count == 0)
        return;
    sequence.Counts.Lost += count;
    RtpGap& gap = sequence.Open;
    // Compared in 16 bits, so a gap runs on over the wrap: after 65535, a loss starting at 0
    // extends it.
    if (gap.Count != 0 && static_cast<uint16_t>(gap.LastSequence + 1) != static_cast<uint16_t>(first))
        closeGap(sequence);
    if (gap.Count == 0)
        gap.FirstSequence = static_cast<uint16_t>(first);
    gap.LastSequence = static_cast<uint16_t>(first + count - 1);
    gap.Count += count;
}

// Every number from Settled up to until (at most Highest + 1) that was not seen is
// lost; one that was seen ends the gap before it.
void settleBelow(Sequence& sequence, uint64_t until)
{
    // With Settled at 10, until at 15 and only 12 seen, 10 and 11 are recorded and their gap
    // closed, then 13 and 14 are recorded and left open, so that a later call can extend them.
    uint64_t runStart = 0;
    uint64_t runLength = 0;
    for (uint64_t number = sequence.Settled; number < until; ++number) {
        if (!seen(sequence, number)) {
            if (runLength++ == 0)
                runStart = number;
        } else {
            recordLost(sequence, runStart, runLength);
            runLength = 0;
            closeGap(sequence);
        }
    }
    recordLost(sequence, runStart, runLength);
    sequence.Settled = std::max(sequence.Settled, until);
}

double snappedClockRate(double measured)
{
    const double* nearest = std::min_element(std::begin(clockRates), std::end(clockRates),
        [measured](double a, double b) { return std::abs(a - measured) < std::abs(b - measured); });
    // Within 3 percent the nearest usual rate is taken: 89,500 becomes 90,000, while 60,000 is too
    // far from 48,000 and stays as measured.
    return std::abs(*nearest - measured) <= *nearest * 0.03 ? *nearest : measured;
}

// Starts the numbering afresh at this datagram, both after probation and after a restart. Counts,
// ClockRate and JitterSeconds are not reset, so they carry on over a restart.
void startCount(Sequence& sequence, const RtpArrival& arrival)
{
    sequence.Counting = true;
    sequence.Highest = origin + arrival.Sequence;
    sequence.Base = sequence.Highest;
    sequence.Settled = sequence.Highest;
    // No 16-bit number equals this, so it stands for nothing held.
    sequence.HeldSequence = Sequence::SequenceModulus + 1;
    sequence.Seen = {};
    mark(sequence, sequence.Highest);
    ++sequence.Counts.Received;
    sequence.LastTimestamp = arrival.Timestamp;
    sequence.LastArrivalNs = arrival.ArrivalNs;
    sequence.PacedSteps = 0;
    sequence.PacedTicks = 0;
    sequence.PacedNs = 0;
    sequence.LargestTickStep = 0;
    sequence.HasTransit = false;
    sequence.TicksSinceFirst = 0;
    sequence.FirstArrivalNs = arrival.ArrivalNs;
}

// Learns the timestamp's pace from a datagram steps ahead, and reckons the jitter.
void pace(Sequence& sequence, uint64_t steps, const RtpArrival& arrival)
{
    // Unsigned, so a wrap of the timestamp is an ordinary step: from 4294967290 to 10 is 16 ticks.
    const uint32_t ticks = arrival.Timestamp - sequence.LastTimestamp;
    const int64_t elapsedNs = arrival.ArrivalNs - sequence.LastArrivalNs;
    sequence.LastTimestamp = arrival.Timestamp;
    sequence.LastArrivalNs = arrival.ArrivalNs;
    if (ticks >= halfTimestampSpace) {
        // The timestamp went back: no pace to learn, and no transit to compare with.
        sequence.HasTransit = false;
        return;
    }
    sequence.TicksSinceFirst += ticks;
    // Long jumps are left out of the pace, since followingJump judges such jumps by it.
    if (steps < Sequence::MaxDropout) {
        sequence.PacedSteps += steps;
        sequence.PacedTicks += ticks;
        sequence.PacedNs += static_cast<uint64_t>(std::max<int64_t>(0, elapsedNs));
        sequence.LargestTickStep = std::max(sequence.LargestTickStep, ticks);
    }
    // Worked out once and then kept: 18,000 ticks over 0.2 s give 90,000 a second.
    if (sequence.ClockRate == 0 && sequence.PacedNs >= clockRateAfterNs && sequence.PacedTicks > 0)
        sequence.ClockRate
            = snappedClockRate(static_cast<double>(sequence.PacedTicks) * 1e9 / static_cast<double>(sequence.PacedNs));
    if (sequence.ClockRate == 0)
        return;
    // Arrival time less stream time, both since the first datagram. A constant offset between the
    // clocks cancels, as only the change from one transit to the next is used.
    const double transit = static_cast<double>(arrival.ArrivalNs - sequence.FirstArrivalNs) / 1e9
        - static_cast<double>(sequence.TicksSinceFirst) / sequence.ClockRate;
    // RFC 3550's smoothing: each change moves the jitter a sixteenth of the way, so from 0 a
    // change of 1.6 ms gives 0.1 ms.
    if (sequence.HasTransit)
        sequence.JitterSeconds += (std::abs(transit - sequence.LastTransit) - sequence.JitterSeconds) / 16;
    sequence.LastTransit = transit;
    sequence.HasTransit = true;
}

// Moves the highest number steps ahead: the missing ones before it are the host's
// (as many as it dropped, nearest the new one) or the network's once out of the window.
void advance(Sequence& sequence, uint64_t steps, uint64_t hostDrops)
{
    const uint64_t highest = sequence.Highest;
    const uint64_t next = highest + steps;
    // From 100 with 6 steps, 101 to 105 are missing; with 2 host drops, 104 and 105 are the host's
    // and 101 to 103 are left to the network. Drops beyond the missing numbers are not booked.
    const uint64_t booked = std::min(steps - 1, hostDrops);
    const uint64_t hostFirst = next - booked;
    sequence.Counts.LostByHost += booked;

    // Numbers below the edge are out of the reorder window; the min keeps the subtraction from
    // going below zero.
    const uint64_t edge = next - std::min(next, Sequence::ReorderWindow);
    if (edge > sequence.Settled) {
        // Must come before the bits are cleared below, as it reads them. It stops at the old
        // highest, because beyond that the bits still belong to older numbers.
        settleBelow(sequence, std::min(edge, highest + 1));
        if (edge > highest + 1) {
            // Nothing past the old highest has been seen, so this stretch is lost without a look
            // at the bits, up to where the host's share begins.
            const uint64_t networkEnd = std::min(edge, hostFirst);
            if (networkEnd > highest + 1)
                recordLost(sequence, highest + 1, networkEnd - (highest + 1));
            sequence.Settled = edge;
        }
    }

    // A jump as long as the ring leaves no old bit valid; a shorter one clears only those it
    // passes over.
    if (steps >= Sequence::History)
        sequence.Seen = {};
    else
        for (uint64_t number = highest + 1; number <= next; ++number)
            forget(sequence, number);
    // The host's are settled: marked, so the window does not count them again.
    for (uint64_t number = std::max(hostFirst, next - std::min(next, Sequence::History - 1)); number < next; ++number)
        mark(sequence, number);
    mark(sequence, next);
    sequence.Highest = next;
    ++sequence.Counts.Received;
}

// Books a number below the highest. The caller makes sure it is less than History back, so that
// its bit is still its own.
RtpStep behind(Sequence& sequence, uint64_t number)
{
    if (seen(sequence, number)) {
        ++sequence.Counts.Duplicates;
        return RtpStep::Duplicate;
    }
    mark(sequence, number);
    if (number < sequence.Base) {
        // From before the count began: neither expected nor lost.
        ++sequence.Counts.OutOfOrder;
    } else if (number < sequence.Settled) {
        // Unseen and below Settled, it is already in Lost, which is not lowered.
        ++sequence.Counts.Late;
    } else {
        ++sequence.Counts.OutOfOrder;
        // Still within the window: the mark set above keeps settleBelow from counting it as lost.
        ++sequence.Counts.Received;
    }
    return RtpStep::Behind;
}

// Estimated tells that Steps is half the sequence space or more, where the number on the wire
// alone cannot settle it.
struct Jump {
    uint64_t Steps = 0;
    bool Estimated = false;
};

// A jump the stream's own timestamp vouches for: how far the sequence really moved.
std::optional<Jump> followingJump(const Sequence& sequence, const RtpArrival& arrival)
{
    const uint32_t ticks = arrival.Timestamp - sequence.LastTimestamp;
    if (sequence.PacedSteps < 2 || sequence.PacedTicks == 0 || ticks == 0 || ticks >= halfTimestampSpace)
        return std::nullopt;
    const double ticksPerStep = static_cast<double>(sequence.PacedTicks) / static_cast<double>(sequence.PacedSteps);
    const double steps = ticks / ticksPerStep;
    const auto ahead = static_cast<uint16_t>(arrival.Sequence - sequence.Highest);
    // The wire gives the steps only modulo 65536; the timestamp supplies the whole cycles. At 3000
    // ticks a step, 210,000,000 ticks make 70,000 steps; with the wire 4464 ahead that is one
    // cycle, and the candidate is 70,000.
    const double cycles = std::max(0.0, std::round((steps - ahead) / Sequence::SequenceModulus));
    const double candidate = ahead + cycles * Sequence::SequenceModulus;
    // Datagrams may share a timestamp that then moves in one large step, hence the allowance for
    // the largest step. For 1000 steps at 300 ticks each and a largest step of 3000, it is 125 +
    // 20 + 2 = 147.
    const double tolerance = steps / 8 + 2.0 * sequence.LargestTickStep / ticksPerStep + 2;
    if (std::abs(steps - candidate) > tolerance)
        return std::nullopt;
    Jump jump{static_cast<uint64_t>(candidate), false};
    if (candidate >= halfSequenceSpace) {
        // Past where the sequence number can tell: the silence must agree.
        if (sequence.PacedNs == 0)
            return std::nullopt;
        // The steps the silence would have held at the learned datagram rate. For a candidate of
        // 70,000, anything from 35,000 to 140,000 agrees.
        const double bySilence = static_cast<double>(arrival.ArrivalNs - sequence.LastArrivalNs)
            * static_cast<double>(sequence.PacedSteps) / static_cast<double>(sequence.PacedNs);
        if (bySilence < candidate / 2 || bySilence > candidate * 2)
            return std::nullopt;
        jump.Estimated = true;
    }
    return jump;
}

} // namespace

RtpCounts& RtpCounts::operator+=(const RtpCounts& other)
{
    Received += other.Received;
    Lost += other.Lost;
    LostByHost += other.LostByHost;
    // One estimated part makes the whole sum estimated.
    Estimated = Estimated || other.Estimated;
    OutOfOrder += other.OutOfOrder;
    Late += other.Late;
    Duplicates += other.Duplicates;
    Restarts += other.Restarts;
    return *this;
}

// The merged gap spans from the first loss to the last, and received numbers may lie between: 10
// to 11 and 13 to 14 become 10 to 14 with a Count of 4.
void MergeRtpGap(RtpGap& into, const RtpGap& later)
{
    if (later.Count == 0)
        return;
    if (into.Count == 0)
        into.FirstSequence = later.FirstSequence;
    into.LastSequence = later.LastSequence;
    into.Count += later.Count;
    into.Estimated = into.Estimated || later.Estimated;
}

RtpStep UpdateRtpSequence(RtpSequence& sequence, const RtpArrival& arrival)
{
    // SocketDrops is a running total. The difference is taken at each arrival, even in probation,
    // so that old drops are not charged to a later gap.
    const uint64_t hostDrops = arrival.SocketDrops - sequence.SocketDrops;
    sequence.SocketDrops = arrival.SocketDrops;

    if (!sequence.Counting) {
        // A.1's probation: MinSequential datagrams in a row validate the source.
        if (sequence.Started && arrival.Sequence == static_cast<uint16_t>(sequence.Highest + 1)) {
            if (--sequence.Probation == 0) {
                startCount(sequence, arrival);
                return RtpStep::Next;
            }
        } else {
            // The first datagram, or one out of line, is the first of a new run.
            sequence.Probation = RtpSequence::MinSequential - 1;
        }
        sequence.Started = true;
        // In probation this is the bare wire number; startCount replaces it with one counted from
        // origin.
        sequence.Highest = arrival.Sequence;
        return RtpStep::Probation;
    }

    // The signed 16-bit difference takes the shorter way round: from 65535 to 2 is 3 ahead, not
    // far behind.
    const auto delta = static_cast<int16_t>(arrival.Sequence - static_cast<uint16_t>(sequence.Highest));
    if (delta == 0) {
        ++sequence.Counts.Duplicates;
        return RtpStep::Duplicate;
    }
    if (delta > 0 && delta < RtpSequence::MaxDropout) {
        // A step that looks small may hide whole cycles of the sequence, when the
        // timestamp moved on by half the sequence space or more.
        uint64_t steps = static_cast<uint64_t>(delta);
        const uint32_t ticks = arrival.Timestamp - sequence.LastTimestamp;
        // Multiplied out to avoid a division. Before any pace is known both sides are 0 and the
        // test passes, but followingJump then returns nothing and the small step stands.
        if (static_cast<double>(ticks) * static_cast<double>(sequence.PacedSteps)
            >= halfSequenceSpace * static_cast<double>(sequence.PacedTicks)) {
            const std::optional<Jump> cycles = followingJump(sequence, arrival);
            if (cycles && cycles->Estimated)
                steps = cycles->Steps;
        }
        // Comes after followingJump, which needs the previous timestamp and arrival that this
        // overwrites.
        pace(sequence, steps, arrival);
        advance(sequence, steps, hostDrops);
        sequence.HeldSequence = RtpSequence::SequenceModulus + 1;
        if (steps != static_cast<uint64_t>(delta)) {
            sequence.Counts.Estimated = true;
            // Set after advance, which may close an older gap; set earlier, the flag could go to
            // that one.
            sequence.Open.Estimated = true;
        }
        return steps == 1 ? RtpStep::Next : RtpStep::Gap;
    }
    if (delta < 0 && static_cast<uint64_t>(-delta) < RtpSequence::History)
        return behind(sequence, sequence.Highest - static_cast<uint64_t>(-delta));

    // Too far ahead or back for the plain cases. If the timestamp moved to match, the stream went
    // on and the jump is loss, not a restart.
    if (const std::optional<Jump> jump = followingJump(sequence, arrival)) {
        pace(sequence, jump->Steps, arrival);
        advance(sequence, jump->Steps, hostDrops);
        if (jump->Estimated) {
            sequence.Counts.Estimated = true;
            sequence.Open.Estimated = true;
        }
        sequence.HeldSequence = RtpSequence::SequenceModulus + 1;
        return RtpStep::Gap;
    }
    if (arrival.Sequence == sequence.HeldSequence) {
        // Books the old numbering's remaining losses before startCount clears the bits and moves
        // Settled.
        SettleRtpSequence(sequence);
        ++sequence.Counts.Restarts;
        startCount(sequence, arrival);
        return RtpStep::Restart;
    }
    // The number that would confirm a restart; the cast makes 0 follow 65535. The held datagram
    // itself enters no count.
    sequence.HeldSequence = static_cast<uint16_t>(arrival.Sequence + 1);
    return RtpStep::Held;
}

// Treats what is still missing in the reorder window as lost without waiting longer. One of those
// arriving afterwards counts as Late. Before counting has begun there are no numbers to settle.
void SettleRtpSequence(RtpSequence& sequence)
{
    if (sequence.Counting)
        settleBelow(sequence, sequence.Highest + 1);
    closeGap(sequence);
}
