#include "LossHandOver.h"

void MergeLoss(StreamLoss& into, const StreamLoss& later)
{
    if (later.Count == 0)
        return;
    if (into.Count == 0) {
        into = later;
        return;
    }
    into.Payload = later.Payload;
    into.Count += later.Count;
    if (later.Rtp.Count != 0) {
        if (into.Rtp.Count == 0)
            into.Rtp.FirstSequence = later.Rtp.FirstSequence;
        into.Rtp.LastSequence = later.Rtp.LastSequence;
        into.Rtp.Count += later.Rtp.Count;
    }
    if (later.Ts.Count != 0) {
        if (into.Ts.Count == 0) {
            into.Ts.Pid = later.Ts.Pid;
            into.Ts.OtherPids = later.Ts.OtherPids;
        } else if (later.Ts.Pid != into.Ts.Pid || later.Ts.OtherPids) {
            into.Ts.OtherPids = true;
        }
        into.Ts.Count += later.Ts.Count;
    }
}

void LossHandOver::Offer(const StreamLoss& loss)
{
    MergeLoss(held_, loss);
    if (held_.Count == 0 || full_.load(std::memory_order_acquire))
        return;
    slot_ = held_;
    held_ = {};
    full_.store(true, std::memory_order_release);
}

StreamLoss LossHandOver::Take()
{
    if (!full_.load(std::memory_order_acquire))
        return {};
    const StreamLoss loss = slot_;
    full_.store(false, std::memory_order_release);
    return loss;
}
