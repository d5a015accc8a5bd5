#include "TsContinuity.h"

#include <algorithm>

namespace {

constexpr uint8_t CounterKnown = 0x80;
constexpr uint8_t LastWasRepeat = 0x40;
constexpr uint8_t CounterBits = 0x0F;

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

void checkPacket(TsContinuity& continuity, const uint8_t* packet, uint16_t socketDrops)
{
    if (packet[0] != TsSyncByte) {
        ++continuity.SyncByteErrors;
        return;
    }
    const bool transportError = packet[1] & 0x80;
    const uint16_t pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
    if (transportError || pid == TsNullPid)
        return;
    const int adaptationFieldControl = packet[3] >> 4 & 0x03;
    const bool hasAdaptationField = adaptationFieldControl & 0x02;
    const bool hasPayload = adaptationFieldControl & 0x01;
    const uint8_t counter = packet[3] & CounterBits;
    // adaptation_field_length, then the flags with discontinuity_indicator first.
    const bool discontinuity = hasAdaptationField && packet[4] > 0 && (packet[5] & 0x80);

    uint8_t& entry = continuity.Pids[pid];
    if (!hasPayload) {
        // The counter stays; a discontinuity here lets the next payload packet start afresh.
        if (discontinuity)
            entry = 0;
        return;
    }
    const auto hostDrops = static_cast<uint16_t>(socketDrops - continuity.DropsSeen[pid]);
    continuity.DropsSeen[pid] = socketDrops;
    const uint8_t last = entry & CounterBits;
    if (!(entry & CounterKnown) || discontinuity || counter == ((last + 1) & CounterBits)) {
        entry = CounterKnown | counter;
    } else if (counter == last && !(entry & LastWasRepeat)) {
        entry |= LastWasRepeat;
    } else {
        ++continuity.ContinuityErrors;
        if (counter == last) {
            // Repeated once more: nothing skipped, and a further repeat is an error too.
            return;
        }
        const uint8_t missing = (counter - last - 1) & CounterBits;
        const uint64_t byHost = std::min<uint64_t>(missing, uint64_t{hostDrops} * TsMostPacketsPerDatagram);
        continuity.LostByHost += byHost;
        continuity.LostPackets += missing - byHost;
        recordGap(continuity.Pending, pid, missing - byHost);
        entry = CounterKnown | counter;
    }
}

} // namespace

bool HasTsPacketShape(std::span<const uint8_t> bytes)
{
    return !bytes.empty() && bytes.size() % TsPacketSize == 0
        && bytes.size() / TsPacketSize <= TsMostPacketsPerDatagram;
}

bool IsTsPackets(std::span<const uint8_t> bytes)
{
    if (!HasTsPacketShape(bytes))
        return false;
    for (size_t at = 0; at < bytes.size(); at += TsPacketSize)
        if (bytes[at] != TsSyncByte)
            return false;
    return true;
}

void CheckTsPackets(TsContinuity& continuity, std::span<const uint8_t> bytes, uint64_t socketDrops)
{
    for (size_t at = 0; at + TsPacketSize <= bytes.size(); at += TsPacketSize) {
        ++continuity.Packets;
        checkPacket(continuity, bytes.data() + at, static_cast<uint16_t>(socketDrops));
    }
}
