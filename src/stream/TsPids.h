#pragma once

#include "TsPacket.h"

#include <array>
#include <cstdint>
#include <deque>

// What one PID of a transport stream is known by.
struct TsPid {
    // Continuity: whether a counter is known, whether the last packet was a repeat,
    // the last counter, and the hash of the last packet with payload.
    bool CounterKnown = false;
    bool LastWasRepeat = false;
    uint8_t Counter = 0;
    uint16_t DropsSeen = 0; // the socket's drop count (mod 2^16) at the last packet with payload
    uint64_t LastHash = 0;
    uint64_t SkippedSeen = 0; // datagrams the RTP sequence had skipped at the last packet

    uint64_t Packets = 0;
    int64_t LastSeenNs = 0;
    bool Table = false; // a PAT names it as a PMT's
    bool Referenced = false; // a PMT names it as an elementary stream
    bool PidMissing = false; // referenced, and missing past the limit now
    bool HasPts = false;
    int64_t LastPtsNs = 0; // the arrival of the last PES header with a PTS
    bool HasPcr = false;
    uint64_t LastPcr = 0;
};

// The PIDs seen so far. The table of slots keeps a stream's few PIDs close together;
// past MostTracked PIDs (a stream of random PIDs is not a transport stream) the rest
// go unjudged rather than grow without bound.
struct TsPids {
    static constexpr size_t MostTracked = 1024;

    std::array<uint16_t, TsPidCount> Slots{}; // 0 while not seen, else the index in Pids + 1
    std::deque<TsPid> Pids; // an entry stays where it is while others are added

    // The PID's entry, made on first sight; null past MostTracked.
    TsPid* Find(uint16_t pid)
    {
        uint16_t& slot = Slots[pid & (TsPidCount - 1)];
        if (slot == 0) {
            if (Pids.size() >= MostTracked)
                return nullptr;
            Pids.emplace_back();
            slot = static_cast<uint16_t>(Pids.size());
        }
        return &Pids[slot - 1];
    }

    TsPid* Known(uint16_t pid)
    {
        const uint16_t slot = Slots[pid & (TsPidCount - 1)];
        return slot == 0 ? nullptr : &Pids[slot - 1];
    }

    const TsPid* Seen(uint16_t pid) const
    {
        const uint16_t slot = Slots[pid & (TsPidCount - 1)];
        return slot == 0 ? nullptr : &Pids[slot - 1];
    }
};
