#pragma once

#include "stream/StreamCheck.h"

#include <atomic>

// Hands a channel's loss events from its worker to the main thread without a lock
// and without losing any: the worker merges what it found into what it still
// holds and offers that whenever the one slot is free; the main thread takes the
// slot when it likes (the event log does so at most once a second per row). The
// slot belongs to the worker while it is empty and to the main thread while it is
// full, and each hands it over with a release, so the two never touch it at once.
class LossHandOver {
public:
    // The worker's thread: merges the loss in, and offers all held so far.
    void Offer(const StreamLoss& loss);
    // The main thread: the loss offered since the last take, merged (Count 0 when none).
    StreamLoss Take();

private:
    StreamLoss held_; // the worker's own
    StreamLoss slot_;
    std::atomic<bool> full_{false};
};

// Adds later loss of the same payload to earlier loss: the counts add up, the first
// missing sequence number stays the earlier one's and the last becomes the later
// one's; for MPEG-TS the first PID stays and any other PID is noted. Of payload
// changes, the merged one runs from the first's former payload to the last's.
void MergeLoss(StreamLoss& into, const StreamLoss& later);
