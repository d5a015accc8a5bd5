#pragma once

#include "RtpSequence.h"
#include "TsPacket.h"
#include "TsStream.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// MPEG-TS over RTP read in RTP sequence order, so that a datagram that came out of
// order is only that, never a break in the continuity counters, the PCRs or a
// section. A datagram that comes ahead of a missing one is held until the missing
// one comes, or the sequence tracker has counted it lost; then the held ones are
// read in order. At most MostHeld are held: past that the oldest is read as if
// what is missing before it were lost (and a datagram coming later still is late
// here, though the tracker may count it out of order).
struct TsRtpOrder {
    static constexpr size_t MostHeld = 32;

    struct Held {
        uint64_t Number = 0;
        int64_t ArrivalNs = 0;
        uint64_t SocketDrops = 0;
        uint16_t Size = 0;
        std::array<uint8_t, TsMostPacketsPerDatagram * TsPacketSize> Bytes;
    };

    bool Started = false;
    uint32_t Ssrc = 0;
    uint64_t Next = 0; // the extended sequence number to read next
    uint64_t Skipped = 0; // numbers never read: lost, late, or a restart's break
    std::vector<Held> Waiting; // in sequence order
};

// Where an RTP datagram stands, as the sequence tracker took it.
struct RtpPlace {
    uint32_t Ssrc = 0;
    uint16_t Sequence = 0;
    RtpStep Step = RtpStep::Next;
    // The tracker's first number not yet seen or counted lost, for this SSRC.
    std::optional<uint16_t> SettledBelow;
};

// Reads the datagram's TS packets into the stream in sequence order (now, later, or
// never for a duplicate or a late one); returns the continuity errors of what was
// read that no datagram skipped in the sequence explains.
uint64_t ReadInRtpOrder(TsRtpOrder& order, TsStream& stream, const RtpPlace& place, std::span<const uint8_t> packets,
    int64_t arrivalNs, uint64_t socketDrops);
// Reads what the tracker has settled since (every held one when over).
uint64_t ReleaseSettled(TsRtpOrder& order, TsStream& stream, std::optional<uint16_t> settledBelow, bool over);
