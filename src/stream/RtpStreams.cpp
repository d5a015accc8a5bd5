/*
 * Sorts a channel's RTP datagrams by SSRC into a fixed set of sequence trackers, and adds their
 * counts and losses up again for the channel. UpdateRtpStreams finds or claims a tracker, judges
 * whether the sender changed, then hands the datagram to that tracker. A change stays pending
 * until a later datagram or SettleRtpStreams shows it to be a restart or two interleaved streams.
 * What a tracker counted before it is given up moves to Retired, so the totals still include it.
 */
#include "RtpStreams.h"

#include <algorithm>
#include <utility>

namespace {

// Runs before a new datagram is looked at, so an SSRC that returns a full AtOnceNs after the
// change finds it already counted as a restart.
void resolveChange(RtpStreams& streams, int64_t nowNs, bool over)
{
    if (streams.ChangePending && (over || nowNs - streams.ChangedAtNs >= RtpStreams::AtOnceNs)) {
        streams.ChangePending = false;
        ++streams.SsrcRestarts;
    }
}

// A tracker for a new SSRC: a free one, or the one silent longest, whose count is kept.
int trackerFor(RtpStreams& streams, uint32_t ssrc)
{
    auto& trackers = streams.Trackers;
    auto chosen = std::find_if(trackers.begin(), trackers.end(), [](const auto& t) { return !t.InUse; });
    if (chosen == trackers.end()) {
        chosen = std::min_element(trackers.begin(), trackers.end(),
            [](const auto& a, const auto& b) { return a.LastArrivalNs < b.LastArrivalNs; });
        // Has to come before the counts are copied: numbers still missing become lost here, and
        // the reset below would drop them uncounted.
        SettleRtpSequence(chosen->Sequence);
        streams.Retired += chosen->Sequence.Counts;
        MergeRtpGap(streams.RetiredPending, chosen->Sequence.Pending);
    }
    *chosen = {};
    chosen->InUse = true;
    chosen->Sequence.Ssrc = ssrc;
    return static_cast<int>(chosen - trackers.begin());
}

} // namespace

RtpStep UpdateRtpStreams(RtpStreams& streams, uint32_t ssrc, const RtpArrival& arrival)
{
    const int64_t now = arrival.ArrivalNs;
    resolveChange(streams, now, false);
    auto& trackers = streams.Trackers;
    const auto found = std::find_if(
        trackers.begin(), trackers.end(), [ssrc](const auto& t) { return t.InUse && t.Sequence.Ssrc == ssrc; });
    int index = static_cast<int>(found - trackers.begin());
    if (found == trackers.end()) {
        // The channel's payload keeps its clock whoever sends it.
        const double clockRate
            = streams.Current >= 0 ? trackers[static_cast<size_t>(streams.Current)].Sequence.ClockRate : 0;
        index = trackerFor(streams, ssrc);
        trackers[static_cast<size_t>(index)].Sequence.ClockRate = clockRate;
        if (streams.Current >= 0) {
            streams.ChangePending = true;
            // Another new SSRC during a pending change only moves the time: B at 0.2 s and C at
            // 0.5 s make one restart, due from 1.5 s.
            streams.ChangedAtNs = now;
        }
    } else if (index != streams.Current && streams.Current >= 0) {
        // Needs the tracker's previous arrival, so it precedes the update below. With A at 0 s, B
        // at 0.2 s and A again at 0.4 s, A's silence is under AtOnceNs and B's change is
        // withdrawn.
        if (now - found->LastArrivalNs < RtpStreams::AtOnceNs) {
            // An earlier SSRC came back: not a restart, two streams at once.
            streams.ChangePending = false;
            streams.Interleaved = true;
            streams.InterleavedAtNs = now;
        } else {
            streams.ChangePending = true;
            streams.ChangedAtNs = now;
        }
    }
    streams.Current = index;
    streams.LastArrivalNs = now;
    RtpStreams::Tracker& tracker = trackers[static_cast<size_t>(index)];
    tracker.LastArrivalNs = now;
    return UpdateRtpSequence(tracker.Sequence, arrival);
}

void SettleRtpStreams(RtpStreams& streams, int64_t nowNs, bool over)
{
    resolveChange(streams, nowNs, over);
    for (auto& tracker : streams.Trackers)
        if (tracker.InUse)
            SettleRtpSequence(tracker.Sequence);
}

RtpCounts TotalsOf(const RtpStreams& streams)
{
    RtpCounts totals = streams.Retired;
    for (const auto& tracker : streams.Trackers)
        if (tracker.InUse)
            totals += tracker.Sequence.Counts;
    totals.Restarts += streams.SsrcRestarts;
    return totals;
}

uint32_t StreamsAtOnce(const RtpStreams& streams)
{
    if (streams.Current < 0)
        return 0;
    // Interleaved stays set once found; the age of InterleavedAtNs ends its effect. Ages run to
    // the last datagram, not the present, so the answer holds through a silence.
    if (!streams.Interleaved || streams.LastArrivalNs - streams.InterleavedAtNs >= RtpStreams::AtOnceNs)
        return 1;
    return static_cast<uint32_t>(
        std::count_if(streams.Trackers.begin(), streams.Trackers.end(), [&streams](const auto& t) {
            return t.InUse && streams.LastArrivalNs - t.LastArrivalNs < RtpStreams::AtOnceNs;
        }));
}

const RtpSequence* CurrentSequence(const RtpStreams& streams)
{
    return streams.Current < 0 ? nullptr : &streams.Trackers[static_cast<size_t>(streams.Current)].Sequence;
}

RtpGap TakeRtpGap(RtpStreams& streams)
{
    // Retired runs go first because a merge keeps the earlier run's first sequence number. The
    // exchange empties what it reads, so a loss is told once.
    RtpGap gap = std::exchange(streams.RetiredPending, RtpGap{});
    for (auto& tracker : streams.Trackers)
        MergeRtpGap(gap, std::exchange(tracker.Sequence.Pending, RtpGap{}));
    return gap;
}
