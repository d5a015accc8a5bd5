/*
 * Passes loss reports between two threads through one slot and a flag, without a lock. Offer adds
 * each report to held_ and moves the sum into the slot once the flag shows it free; Take copies
 * the slot and frees it. Loss that finds the slot full waits in held_ for a later Offer, which may
 * itself bring an empty report.
 */
#include "LossHandOver.h"

#include <algorithm>

void MergeLoss(StreamLoss& into, const StreamLoss& later)
{
    if (later.Empty())
        return;
    if (into.Empty()) {
        into = later;
        return;
    }
    into.Payload = later.Payload;
    // One change after another: the merged one is from what it was before the first.
    if (later.PayloadChanged && !into.PayloadChanged) {
        into.PayloadChanged = true;
        into.FormerPayload = later.FormerPayload;
    }
    into.Count += later.Count;
    into.Restarts += later.Restarts;
    into.Outages += later.Outages;
    into.LongestOutageNs = std::max(into.LongestOutageNs, later.LongestOutageNs);
    if (later.Rtp.Count != 0) {
        if (into.Rtp.Count == 0)
            into.Rtp.FirstSequence = later.Rtp.FirstSequence;
        into.Rtp.LastSequence = later.Rtp.LastSequence;
        into.Rtp.Count += later.Rtp.Count;
        into.Rtp.Estimated = into.Rtp.Estimated || later.Rtp.Estimated;
    }
    if (later.Ts.Count != 0) {
        if (into.Ts.Count == 0) {
            into.Ts.Pid = later.Ts.Pid;
            into.Ts.OtherPids = later.Ts.OtherPids;
        } else if (later.Ts.Pid != into.Ts.Pid || later.Ts.OtherPids) {
            // Pid stays that of the first loss: PID 100 followed by 200 keeps 100 and sets
            // OtherPids.
            into.Ts.OtherPids = true;
        }
        into.Ts.Count += later.Ts.Count;
    }
}

void LossHandOver::Offer(const StreamLoss& loss)
{
    MergeLoss(held_, loss);
    if (held_.Empty() || full_.load(std::memory_order_acquire))
        return;
    slot_ = held_;
    held_ = {};
    // Set after the slot is written: the release pairs with the acquire in Take, which then sees
    // the whole report.
    full_.store(true, std::memory_order_release);
}

StreamLoss LossHandOver::Take()
{
    if (!full_.load(std::memory_order_acquire))
        return {};
    const StreamLoss loss = slot_;
    // Cleared only after the copy, since Offer may overwrite the slot from here on.
    full_.store(false, std::memory_order_release);
    return loss;
}
