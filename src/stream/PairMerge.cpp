#include "PairMerge.h"

#include "RtpSequence.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace {

// Extended numbers start here, so that one from before the first is not negative and
// an unused slot's 0 is no number.
constexpr uint64_t origin = uint64_t{1} << 32;
constexpr uint8_t onBothLegs = 0b11;

// Unsigned, so that the most negative value has one too.
uint64_t magnitude(int64_t value)
{
    return value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

} // namespace

std::optional<double> PairSkew::MeanNs() const
{
    if (Samples == 0)
        return std::nullopt;
    return SumNs / static_cast<double>(Samples);
}

uint64_t PairMerge::extended(int leg, uint16_t sequence) const
{
    const Leg& own = legs[leg].Delivered ? legs[leg] : legs[1 - leg];
    if (!own.Delivered)
        return origin + sequence;
    const auto step = static_cast<int16_t>(static_cast<uint16_t>(sequence - own.WireHighest));
    return own.Highest + static_cast<uint64_t>(int64_t{step});
}

bool PairMerge::LagBeyondBound() const
{
    return beyondBound;
}

bool PairMerge::Mergeable() const
{
    return timestampMismatches < NotMergeableAfter;
}

void PairMerge::startAgain(int leg, uint16_t sequence, bool ahead)
{
    Leg& own = legs[leg];
    const Leg& other = legs[1 - leg];
    const uint64_t onOther = other.Highest
        + static_cast<uint64_t>(int64_t{static_cast<int16_t>(static_cast<uint16_t>(sequence - other.WireHighest))});
    own.WireHighest = sequence;
    const bool nearOther = other.Delivered && onOther <= highest + Ring / 2;
    if (nearOther && other.Start > own.Start) {
        // The other leg started again first: this one follows it.
        own.Highest = onOther;
        own.Start = other.Start;
    } else if (nearOther && ahead && onOther + Ring / 2 > other.Highest) {
        // Back from a long silence, where the other leg is.
        own.Highest = onOther;
    } else {
        // Right after the pair's highest: the jump is no loss, and what is pending stays so.
        own.Highest = highest + 1;
        own.Start = ++starts;
        startMayMoveDown = false;
    }
}

void PairMerge::settleBelow(uint64_t end)
{
    if (end <= settled)
        return;
    for (uint64_t number = settled; number < end; ++number) {
        const Slot& slot = numberSlots[number % Ring];
        if (slot.Number != number)
            ++counts.LostAfterMerge;
        else if (slot.SeenOn != onBothLegs)
            ++counts.OnlyOn[slot.SeenOn == 1 ? 0 : 1];
    }
    settled = end;
    startMayMoveDown = false;
}

void PairMerge::settleByTime(int64_t nowNs)
{
    // Unsigned, so that no two clock readings overflow the difference.
    const auto longAgo = [nowNs](int64_t thenNs) {
        return nowNs >= thenNs
            && static_cast<uint64_t>(nowNs) - static_cast<uint64_t>(thenNs) > static_cast<uint64_t>(MaxLagNs);
    };
    uint64_t end = settled;
    for (timeScan = std::max(timeScan, settled); timeScan <= highest; ++timeScan) {
        const Slot& slot = numberSlots[timeScan % Ring];
        if (slot.Number != timeScan)
            continue;
        if (!longAgo(slot.FirstArrivalNs))
            break;
        end = timeScan + 1;
    }
    settleBelow(end);
}

void PairMerge::noteOnSlot(int leg, uint64_t number, uint32_t timestamp, int64_t arrivalNs)
{
    const auto bit = static_cast<uint8_t>(1u << leg);
    Slot& slot = numberSlots[number % Ring];
    if (slot.Number != number) {
        slot = {number, arrivalNs, timestamp, bit};
        // One that was settled as lost before it came stays counted as lost.
        if (number >= settled)
            ++counts.Datagrams;
        return;
    }
    if (slot.SeenOn & bit)
        return;
    if (timestamp != slot.Timestamp)
        ++timestampMismatches;
    slot.SeenOn |= bit;
    const int64_t sampleNs = leg == 1 ? arrivalNs - slot.FirstArrivalNs : slot.FirstArrivalNs - arrivalNs;
    ++skew.Samples;
    skew.SumNs += static_cast<double>(sampleNs);
    if (magnitude(sampleNs) > magnitude(skew.LargestNs))
        skew.LargestNs = sampleNs;
    beyondBound = beyondBound || magnitude(sampleNs) > static_cast<uint64_t>(MaxLagNs);
}

void PairMerge::take(int leg, uint16_t sequence, uint32_t timestamp, int64_t arrivalNs)
{
    Leg& own = legs[leg];
    const uint64_t number = extended(leg, sequence);
    if (number > highest) {
        // The slots the new numbers take are settled first, so a leg lagging by more
        // than the ring is not waited for.
        settleBelow(number - Ring + 1);
        highest = number;
    }
    if (number + Ring > highest) {
        if (number < settled && startMayMoveDown)
            settled = number;
        noteOnSlot(leg, number, timestamp, arrivalNs);
    } else {
        beyondBound = true;
    }
    if (!own.Delivered || number >= own.Highest) {
        own.Highest = number;
        own.WireHighest = sequence;
    }
    own.Delivered = true;
    Settle(arrivalNs, false);
}

void PairMerge::Note(int leg, uint16_t sequence, uint32_t timestamp, int64_t arrivalNs)
{
    assert(leg == 0 || leg == 1);
    if (!Mergeable())
        return;
    if (!started) {
        started = true;
        startMayMoveDown = true;
        highest = origin + sequence;
        settled = highest;
    }
    Leg& own = legs[leg];
    if (const std::optional<Held> back = std::exchange(own.Back, std::nullopt)) {
        if (sequence == static_cast<uint16_t>(back->Sequence + 1))
            startAgain(leg, back->Sequence, false);
        take(leg, back->Sequence, back->Timestamp, back->ArrivalNs);
    }
    const uint64_t number = extended(leg, sequence);
    if (own.Delivered && number + RtpSequence::MaxDropout < own.Highest) {
        // Far behind: a datagram long late, or the sender starting again lower.
        own.Back = Held{sequence, timestamp, arrivalNs};
        return;
    }
    if (number > (own.Delivered ? own.Highest : highest) + Ring / 2)
        startAgain(leg, sequence, true);
    take(leg, sequence, timestamp, arrivalNs);
}

void PairMerge::Settle(int64_t nowNs, bool over)
{
    if (!started || !Mergeable())
        return;
    if (over) {
        settleBelow(highest + 1);
        return;
    }
    if (legs[0].Delivered && legs[1].Delivered)
        settleBelow(std::min(legs[0].Highest, legs[1].Highest) - RtpSequence::ReorderWindow);
    settleByTime(nowNs);
}

PairCounts PairMerge::Counts() const
{
    return counts;
}

PairSkew PairMerge::TakeSkew()
{
    return std::exchange(skew, {});
}

const char* SkewClassOf(int64_t skewNs)
{
    const uint64_t ns = magnitude(skewNs);
    if (ns <= 10'000'000)
        return "A";
    if (ns <= 50'000'000)
        return "B";
    if (ns <= 450'000'000)
        return "C";
    return nullptr;
}
