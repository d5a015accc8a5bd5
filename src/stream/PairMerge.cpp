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

uint64_t PairMerge::extended(uint16_t sequence) const
{
    const auto step = static_cast<int16_t>(static_cast<uint16_t>(sequence - static_cast<uint16_t>(highest)));
    return highest + static_cast<uint64_t>(int64_t{step});
}

bool PairMerge::quiet(const Leg& leg, int64_t nowNs) const
{
    // Unsigned, so that no two clock readings overflow the difference.
    return nowNs >= leg.LastArrivalNs
        && static_cast<uint64_t>(nowNs) - static_cast<uint64_t>(leg.LastArrivalNs) >= static_cast<uint64_t>(QuietNs);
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

void PairMerge::noteOnSlot(int leg, uint64_t number, int64_t arrivalNs)
{
    const auto bit = static_cast<uint8_t>(1u << leg);
    Slot& slot = numberSlots[number % Ring];
    if (slot.Number != number) {
        slot = {number, arrivalNs, bit};
        // One that was settled as lost before it came stays counted as lost.
        if (number >= settled)
            ++counts.Datagrams;
        return;
    }
    if (slot.SeenOn & bit)
        return;
    slot.SeenOn |= bit;
    const int64_t sampleNs = leg == 1 ? arrivalNs - slot.FirstArrivalNs : slot.FirstArrivalNs - arrivalNs;
    ++skew.Samples;
    skew.SumNs += static_cast<double>(sampleNs);
    if (magnitude(sampleNs) > magnitude(skew.LargestNs))
        skew.LargestNs = sampleNs;
}

void PairMerge::Note(int leg, uint16_t sequence, int64_t arrivalNs)
{
    assert(leg == 0 || leg == 1);
    if (!started) {
        started = true;
        startMayMoveDown = true;
        highest = origin + sequence;
        settled = highest;
        // A leg that never delivers is quiet QuietNs after the pair's first datagram.
        for (Leg& each : legs)
            each.LastArrivalNs = arrivalNs;
    }
    const uint64_t number = extended(sequence);
    if (number > highest + Ring / 2) {
        // The sender started again: what is pending will not come, and the gap is no loss.
        settleBelow(highest + 1);
        settled = number;
        startMayMoveDown = false;
    }
    if (number > highest) {
        // The slots the new numbers take are settled first, so a leg lagging by more
        // than the ring is not waited for.
        settleBelow(number - Ring + 1);
        highest = number;
    }
    if (number + Ring > highest) {
        if (number < settled && startMayMoveDown)
            settled = number;
        noteOnSlot(leg, number, arrivalNs);
    }
    Leg& own = legs[leg];
    own.Highest = own.Delivered ? std::max(own.Highest, number) : number;
    own.Delivered = true;
    own.LastArrivalNs = std::max(own.LastArrivalNs, arrivalNs);
    Settle(arrivalNs, false);
}

void PairMerge::Settle(int64_t nowNs, bool over)
{
    if (!started)
        return;
    uint64_t end = highest + 1;
    if (!over)
        for (const Leg& leg : legs)
            if (!quiet(leg, nowNs))
                end = std::min(end, leg.Delivered ? leg.Highest - RtpSequence::ReorderWindow : settled);
    settleBelow(end);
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
