#include "TsContinuity.h"

#include <algorithm>

namespace {

void recordGap(TsGap& gap, uint16_t pid, uint64_t count)
{
    if (count == 0)
        return;
    if (gap.Count == 0)
        gap.Pid = pid;
    else if (pid != gap.Pid)
        gap.OtherPids = true;
    gap.Count += count;
}

void accept(TsPid& entry, const TsPacketHead& head)
{
    entry.CounterKnown = true;
    entry.LastWasRepeat = false;
    entry.Counter = head.Counter;
    entry.LastHash = head.Hash;
}

} // namespace

TsCounterStep JudgeContinuity(TsContinuity& continuity, TsPid& entry, const TsPacketHead& head, uint64_t socketDrops)
{
    if (head.Pid == TsNullPid)
        return {};
    // A packet whose sync byte or transport_error_indicator says it is damaged is
    // trusted only where its counter is the one due: then it is the PID's next
    // packet, else nothing is known of it.
    if (!head.SyncByte || head.TransportError) {
        if (head.HasPayload && entry.CounterKnown && head.Counter == ((entry.Counter + 1) & 0x0F))
            accept(entry, head);
        return {};
    }
    if (!head.HasPayload) {
        // The counter stays; a discontinuity here lets the next payload packet start afresh.
        if (head.Discontinuity)
            entry.CounterKnown = false;
        return {};
    }
    const auto hostDrops = static_cast<uint16_t>(socketDrops - entry.DropsSeen);
    entry.DropsSeen = static_cast<uint16_t>(socketDrops);
    if (!entry.CounterKnown || head.Discontinuity || head.Counter == ((entry.Counter + 1) & 0x0F)) {
        accept(entry, head);
        return {};
    }
    if (head.Counter == entry.Counter && head.Hash == entry.LastHash && !entry.LastWasRepeat) {
        ++continuity.DuplicatePackets;
        entry.LastWasRepeat = true;
        return {};
    }
    ++continuity.ContinuityErrors;
    if (head.Counter == entry.Counter) {
        // Repeated once more, or the same counter on other bytes: nothing is known
        // to be missing.
        accept(entry, head);
        return {true, 0};
    }
    const auto missing = static_cast<uint8_t>((head.Counter - entry.Counter - 1) & 0x0F);
    const uint64_t byHost = std::min<uint64_t>(missing, uint64_t{hostDrops} * TsMostPacketsPerDatagram);
    continuity.LostByHost += byHost;
    continuity.LostPackets += missing - byHost;
    recordGap(continuity.Pending, head.Pid, missing - byHost);
    accept(entry, head);
    return {true, missing};
}
