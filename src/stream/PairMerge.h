#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// What the receiver has after merging the legs, since the pair started. Every count only grows.
struct PairCounts {
    uint64_t Datagrams = 0; // distinct sequence numbers delivered by either leg
    uint64_t LostAfterMerge = 0; // settled as missing on both legs
    std::array<uint64_t, 2> OnlyOn{}; // settled as delivered by leg 1 only / leg 2 only
};

// Arrival time differences of the same sequence number, leg 2 minus leg 1, over a span.
struct PairSkew {
    uint64_t Samples = 0;
    double SumNs = 0;
    int64_t LargestNs = 0; // the sample of the largest magnitude, with its sign (0 without samples)
    std::optional<double> MeanNs() const; // nothing without samples
};

// The two legs of a seamless-protection pair merged by RTP sequence number, as the
// receiver at their end merges them. Single-threaded: the caller locks.
//
// Sequence numbers are extended to 64 bits against the highest either leg delivered
// (the legs must be within half the sequence space of each other). A number counts
// as a datagram the first time either leg delivers it; a copy, on the same leg or
// the other, never counts again.
//
// A number is settled when both legs delivered it; or when each leg has either
// delivered a number more than RtpSequence::ReorderWindow beyond it or is quiet (no
// datagram for QuietNs; a leg that never delivered is quiet once QuietNs has passed
// since the pair's first datagram); or when the pair is over. Settled on neither leg
// it is LostAfterMerge, on one only OnlyOn that leg. Note settles too, with the
// arrival as the time. So a leg lagging by a steady skew is waited for and costs
// nothing, a leg that dies is waited for no longer than QuietNs, and a leg that
// comes back is merged again.
//
// The numbers are held in a ring of Ring slots; a number that would take the slot of
// an unsettled one settles that one first, so a leg lagging by more than the ring is
// not waited for. A number below the settled point but still in the ring changes no
// count: a copy of a delivered number gives a skew sample, one settled as lost stays
// lost. Until the first number is settled, a lagging leg's numbers below the first
// one seen extend the start down to them (within the ring). A number more than half
// the ring ahead of the highest is a sender restart: everything pending is settled as
// at the end of the pair (what a lagging leg had still to deliver is on the other leg
// only) and the count goes on from the new number, without counting the gap, and
// without extending the start down. A number the ring no longer covers is ignored.
//
// Skew: when a number is delivered by the second of the legs, one sample of its
// arrival on leg 2 minus its arrival on leg 1.
//
// Memory is the ring's, taken at construction; Note and Settle take none, and cost
// O(1) per sequence number the pair moves on (at most Ring / 2 in one call).
class PairMerge {
public:
    static constexpr int64_t QuietNs = 1'000'000'000; // a leg silent this long is not waited for
    static constexpr uint64_t Ring = 1u << 15; // sequence numbers held; half of it ahead is a restart

    // A datagram of leg 0 or 1 with its RTP sequence number and arrival (ns, any one clock for both legs).
    // Calls come in arrival order per leg; the legs interleave arbitrarily.
    void Note(int leg, uint16_t sequence, int64_t arrivalNs);
    // Settles what time alone settles (nowNs on the same clock); over: the pair ends, everything pending is settled.
    void Settle(int64_t nowNs, bool over);
    PairCounts Counts() const;
    // The skew samples since the last take (and starts a new span).
    PairSkew TakeSkew();

private:
    struct Slot {
        uint64_t Number = 0; // the extended number the slot holds; none is 0
        int64_t FirstArrivalNs = 0;
        uint8_t SeenOn = 0; // a bit for each leg
    };
    struct Leg {
        bool Delivered = false;
        uint64_t Highest = 0;
        int64_t LastArrivalNs = 0; // or the pair's first arrival, before the leg's own
    };

    uint64_t extended(uint16_t sequence) const;
    bool quiet(const Leg& leg, int64_t nowNs) const;
    void settleBelow(uint64_t end);
    void noteOnSlot(int leg, uint64_t number, int64_t arrivalNs);

    std::vector<Slot> numberSlots = std::vector<Slot>(Ring);
    std::array<Leg, 2> legs;
    bool started = false;
    bool startMayMoveDown = false; // nothing settled yet since the pair's first datagram
    uint64_t highest = 0;
    uint64_t settled = 0; // every number below is settled
    PairCounts counts;
    PairSkew skew;
};

// "A" (up to 10 ms), "B" (50 ms), "C" (450 ms) of SMPTE ST 2022-7 for the magnitude given, or nullptr beyond C.
const char* SkewClassOf(int64_t skewNs);
