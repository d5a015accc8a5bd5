/*
 * Puts one mutex around a PairMerge, so that both legs' workers can feed it while the main thread
 * reads its figures; the merging itself is left to PairMerge.
 */
#include "PairFeed.h"

void PairFeed::Note(int leg, std::span<const SequenceArrival> arrivals)
{
    const std::lock_guard lock(mutex_);
    // The lock spans the whole batch, so the other leg's arrivals cannot fall between these.
    for (const SequenceArrival& arrival : arrivals)
        merge_.Note(leg, arrival.Sequence, arrival.Timestamp, arrival.ArrivalNs);
}

void PairFeed::Settle(int64_t nowNs, bool over)
{
    const std::lock_guard lock(mutex_);
    merge_.Settle(nowNs, over);
}

PairCounts PairFeed::Counts() const
{
    const std::lock_guard lock(mutex_);
    return merge_.Counts();
}

PairSkew PairFeed::TakeSkew()
{
    const std::lock_guard lock(mutex_);
    return merge_.TakeSkew();
}

bool PairFeed::LagBeyondBound() const
{
    const std::lock_guard lock(mutex_);
    return merge_.LagBeyondBound();
}

bool PairFeed::Mergeable() const
{
    const std::lock_guard lock(mutex_);
    return merge_.Mergeable();
}
