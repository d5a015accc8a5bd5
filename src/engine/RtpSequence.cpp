/*
 * Counts expected, received, lost, repeated and late RTP datagrams from their sequence numbers,
 * much as RFC 3550 A.1 does. A source first passes probation; then the distance from MaxSequence
 * sorts a number into repeat, advance, jump or late arrival. A jump or another SSRC is held until
 * its follower confirms a restart. Loss is derived from the counts, not stored per datagram.
 */
#include "engine/RtpSequence.h"

namespace {

constexpr uint64_t SeenSpan = 256;

void markSeen(RtpSequence& sequence, uint16_t number)
{
    // Numbers 256 apart share a bit: 300 and 44 both use bit 44 of word 0. The marks therefore
    // hold just for the 256 numbers up to MaxSequence.
    sequence.Seen[(number % SeenSpan) / 64] |= uint64_t{1} << (number % 64);
}

bool wasSeen(const RtpSequence& sequence, uint16_t number)
{
    return sequence.Seen[(number % SeenSpan) / 64] & uint64_t{1} << (number % 64);
}

// Forgets count sequence numbers from first on, seen 256 numbers ago.
void forgetSeen(RtpSequence& sequence, uint16_t first, uint32_t count)
{
    if (count >= SeenSpan) {
        sequence.Seen = {};
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t number = static_cast<uint16_t>(first + i);
        sequence.Seen[(number % SeenSpan) / 64] &= ~(uint64_t{1} << (number % 64));
    }
}

// A.1's init_seq; the datagram that starts the count is received.
void startCount(RtpSequence& sequence, uint16_t number)
{
    sequence.BaseSequence = number;
    sequence.MaxSequence = number;
    // Lies outside the 16-bit range, so no number matches it until a datagram is held.
    sequence.BadSequence = RtpSequence::SequenceModulus + 1;
    sequence.Cycles = 0;
    sequence.Seen = {};
    markSeen(sequence, number);
    sequence.Received = 1;
}

void restartCount(RtpSequence& sequence, uint32_t ssrc, uint16_t number)
{
    // Must come before startCount resets the counts. RtpLost includes the earlier
    // LostBeforeRestart, so loss adds up across restarts.
    sequence.LostBeforeRestart = RtpLost(sequence);
    ++sequence.Restarts;
    sequence.Ssrc = ssrc;
    startCount(sequence, number);
}

// A datagram that does not follow: taken as a restart only when the next one follows it.
void holdOrRestart(RtpSequence& sequence, uint32_t ssrc, uint16_t number)
{
    if (ssrc == sequence.BadSsrc && number == sequence.BadSequence) {
        restartCount(sequence, ssrc, number);
        return;
    }
    sequence.BadSsrc = ssrc;
    sequence.BadSequence = static_cast<uint16_t>(number + 1);
}

void recordGap(RtpGap& gap, uint16_t first, uint32_t count)
{
    // Gaps merge: 5 to 6, then 9, give first 5, last 9 and count 3, so Count may be less than the
    // span.
    if (gap.Count == 0)
        gap.FirstSequence = first;
    gap.LastSequence = static_cast<uint16_t>(first + count - 1);
    gap.Count += count;
}

} // namespace

void UpdateRtpSequence(RtpSequence& sequence, uint32_t ssrc, uint16_t number)
{
    if (!sequence.Started || (sequence.Probation > 0 && ssrc != sequence.Ssrc)) {
        // A new source, on probation until MinSequential datagrams have followed in order.
        sequence.Started = true;
        sequence.Ssrc = ssrc;
        sequence.Received = 0;
        // One before this number, so the check below takes the datagram as in order.
        sequence.MaxSequence = static_cast<uint16_t>(number - 1);
        sequence.Probation = RtpSequence::MinSequential;
    }
    if (sequence.Probation > 0) {
        if (number == static_cast<uint16_t>(sequence.MaxSequence + 1)) {
            --sequence.Probation;
            sequence.MaxSequence = number;
            if (sequence.Probation == 0)
                startCount(sequence, number);
        } else {
            // The datagram that broke the order is itself the first of a new run.
            sequence.Probation = RtpSequence::MinSequential - 1;
            sequence.MaxSequence = number;
        }
        return;
    }
    if (ssrc != sequence.Ssrc) {
        holdOrRestart(sequence, ssrc, number);
        return;
    }

    // Wraps at 16 bits: from 65534 to 1 is 3 ahead, while 2 behind shows as 65534 ahead.
    const uint16_t ahead = static_cast<uint16_t>(number - sequence.MaxSequence);
    if (ahead == 0) {
        ++sequence.Duplicates;
    } else if (ahead < RtpSequence::MaxDropout) {
        if (number < sequence.MaxSequence)
            sequence.Cycles += RtpSequence::SequenceModulus;
        if (ahead > 1)
            recordGap(sequence.Pending, static_cast<uint16_t>(sequence.MaxSequence + 1), ahead - 1u);
        // Clears the skipped numbers' bits too; otherwise a late one could pass for a repeat of
        // the number 256 before it.
        forgetSeen(sequence, static_cast<uint16_t>(sequence.MaxSequence + 1), ahead);
        markSeen(sequence, number);
        sequence.MaxSequence = number;
        ++sequence.Received;
    } else if (ahead <= RtpSequence::SequenceModulus - RtpSequence::MaxMisorder) {
        holdOrRestart(sequence, ssrc, number);
    } else if (wasSeen(sequence, number)) {
        ++sequence.Duplicates;
    } else {
        // Late, by fewer than MaxMisorder: it was counted missing, unless it comes
        // from before the count began.
        markSeen(sequence, number);
        ++sequence.OutOfOrder;
        const uint16_t behind = static_cast<uint16_t>(sequence.MaxSequence - number);
        // With base 100 and maximum 105, a late 102 is 3 behind and counts as received; 98 is 7
        // behind, before the base, and does not.
        if (sequence.Cycles + sequence.MaxSequence - sequence.BaseSequence >= behind)
            ++sequence.Received;
    }
}

uint64_t RtpExpected(const RtpSequence& sequence)
{
    if (!sequence.Started || sequence.Probation > 0)
        return 0;
    return sequence.Cycles + sequence.MaxSequence - sequence.BaseSequence + 1;
}

uint64_t RtpLost(const RtpSequence& sequence)
{
    // Base 100, maximum 105 and 103 missing give 6 expected, 5 received, 1 lost; a late 103 takes
    // the loss back to 0.
    return sequence.LostBeforeRestart + RtpExpected(sequence) - sequence.Received;
}
