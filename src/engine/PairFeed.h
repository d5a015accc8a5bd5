#pragma once

#include "stream/PairMerge.h"

#include <cstdint>
#include <mutex>
#include <span>

// One RTP sequence number as it arrived on a leg.
struct SequenceArrival {
    uint16_t Sequence = 0;
    int64_t ArrivalNs = 0; // on the kernel's receive clock, as the stream check's
    uint32_t Timestamp = 0; // the RTP timestamp
};

// The merge of an ST 2022-7 pair, fed by both legs' workers, each from its own
// thread, and read by the main thread. A leg hands over a batch at a time, so the
// lock is taken once per batch.
class PairFeed {
public:
    // leg: 0 or 1.
    void Note(int leg, std::span<const SequenceArrival> arrivals);
    void Settle(int64_t nowNs, bool over);
    PairCounts Counts() const;
    PairSkew TakeSkew();
    bool LagBeyondBound() const;
    bool Mergeable() const;

private:
    mutable std::mutex mutex_;
    PairMerge merge_;
};
