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
// Each leg's numbers are extended to 64 bits against its own highest, and a leg's
// first against the other leg's (the legs must be within half the sequence space of
// each other). A number counts as a datagram the first time either leg delivers it;
// a copy, on the same leg or the other, never counts again.
//
// A number is settled when both legs delivered it; or when both legs delivered a
// number more than RtpSequence::ReorderWindow beyond it; or when a number at or above
// it was first delivered more than MaxLagNs ago (the other leg, if it lags by no more,
// has brought it by then); or when the pair is over. Settled on neither leg it is
// LostAfterMerge, on one only OnlyOn that leg. Note settles too, with the arrival as
// the time. So a leg lagging by up to MaxLagNs costs nothing, a leg that dies is
// waited for MaxLagNs, and a leg that comes back is merged again.
//
// The numbers are held in a ring of Ring slots; a number that would take the slot of
// an unsettled one settles that one first, so above Ring / MaxLagNs datagrams a second
// the bound is the ring's. A number below the settled point but still in the ring
// changes no count: a copy of a delivered number gives a skew sample, one settled as
// lost stays lost. Until the first number is settled, a lagging leg's numbers below
// the first one seen extend the start down to them (within the ring). A number the
// ring no longer covers is ignored. A leg behind by more than the bound makes
// LagBeyondBound true.
//
// The sender starting again (with new numbers on both legs): a leg's number more than
// half the ring ahead of its own highest (unless that is where the other leg is), or
// more than RtpSequence::MaxDropout behind it and followed by the next on that leg
// (held back until then), starts the leg again. The first leg to start again goes on
// right after the pair's highest (the jump is no loss, and what is pending is waited
// for as before); the other, when it starts again too, takes the first one's
// numbers, so the legs merge again.
//
// Legs that are not one stream (numbers offset, another sender): the same number on
// both legs carries the same RTP timestamp in a pair, so once NotMergeableAfter
// numbers came on both legs with different ones, the legs are not mergeable and
// nothing is merged or counted any more.
//
// Skew: when a number is delivered by the second of the legs, one sample of its
// arrival on leg 2 minus its arrival on leg 1.
//
// Memory is the ring's, taken at construction; Note and Settle take none, and cost
// O(1) amortised per sequence number the pair moves on.
class PairMerge {
public:
    static constexpr int64_t MaxLagNs = 2'000'000'000; // a leg behind by up to this is waited for
    static constexpr uint64_t Ring = 1u << 15; // sequence numbers held; half of it ahead is a restart
    static constexpr uint64_t NotMergeableAfter = 16; // numbers on both legs with different timestamps

    // A datagram of leg 0 or 1 with its RTP sequence number and timestamp and arrival (ns, any one clock for
    // both legs). Calls come in arrival order per leg; the legs interleave arbitrarily.
    void Note(int leg, uint16_t sequence, uint32_t timestamp, int64_t arrivalNs);
    // Settles what time alone settles (nowNs on the same clock); over: the pair ends, everything pending is settled.
    void Settle(int64_t nowNs, bool over);
    PairCounts Counts() const;
    // The skew samples since the last take (and starts a new span).
    PairSkew TakeSkew();
    // A leg delivered a number more than MaxLagNs after the other leg did, or too far behind for the ring.
    bool LagBeyondBound() const;
    bool Mergeable() const;

private:
    struct Slot {
        uint64_t Number = 0; // the extended number the slot holds; none is 0
        int64_t FirstArrivalNs = 0;
        uint32_t Timestamp = 0;
        uint8_t SeenOn = 0; // a bit for each leg
    };
    struct Held {
        uint16_t Sequence = 0;
        uint32_t Timestamp = 0;
        int64_t ArrivalNs = 0;
    };
    struct Leg {
        bool Delivered = false;
        uint16_t WireHighest = 0; // the highest's number on the wire
        uint64_t Highest = 0;
        uint64_t Start = 0; // how often the leg started again, as the pair counts them
        std::optional<Held> Back; // a step back that the leg's next datagram may confirm as a new start
    };

    uint64_t extended(int leg, uint16_t sequence) const;
    void startAgain(int leg, uint16_t sequence, bool ahead);
    void take(int leg, uint16_t sequence, uint32_t timestamp, int64_t arrivalNs);
    void settleBelow(uint64_t end);
    void settleByTime(int64_t nowNs);
    void noteOnSlot(int leg, uint64_t number, uint32_t timestamp, int64_t arrivalNs);

    std::vector<Slot> numberSlots = std::vector<Slot>(Ring);
    std::array<Leg, 2> legs;
    bool started = false;
    bool startMayMoveDown = false; // nothing settled yet since the pair's first datagram
    bool beyondBound = false;
    uint64_t timestampMismatches = 0;
    uint64_t starts = 0; // the pair's starts again
    uint64_t highest = 0;
    uint64_t settled = 0; // every number below is settled
    uint64_t timeScan = 0; // where settling by time looks on from
    PairCounts counts;
    PairSkew skew;
};

// "A" (up to 10 ms), "B" (50 ms), "C" (450 ms) of SMPTE ST 2022-7 for the magnitude given, or nullptr beyond C.
const char* SkewClassOf(int64_t skewNs);
