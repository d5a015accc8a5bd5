#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

constexpr size_t TsPacketSize = 188;
constexpr uint8_t TsSyncByte = 0x47;
constexpr uint16_t TsNullPid = 0x1FFF;
constexpr size_t TsMostPacketsPerDatagram = 7;

// Whether the bytes have the shape of MPEG-TS in a datagram: 1 to 7 whole packets.
bool HasTsPacketShape(std::span<const uint8_t> bytes);
// ...and every packet starts with the sync byte.
bool IsTsPackets(std::span<const uint8_t> bytes);

// TS packets found missing on one PID, merged with those before since the last take:
// Pid is the first PID that lost any, OtherPids says whether others did too.
struct TsGap {
    uint64_t Count = 0;
    uint16_t Pid = 0;
    bool OtherPids = false;
};

// The continuity counters of one transport stream, one entry per PID (ISO/IEC
// 13818-1 2.4.3.3): the counter advances only on packets that carry payload; one
// repeat of a packet (the same counter, with payload) is allowed; a set
// discontinuity_indicator allows any next value; the null PID is exempt; a packet
// with transport_error_indicator set is not trusted for its PID or counter.
// A PID's first gap after this host's socket dropped datagrams is booked to the
// host, up to as many packets as the dropped datagrams can hold.
struct TsContinuity {
    // Per PID: bit 7 a counter is known, bit 6 the last packet was a repeat,
    // bits 0-3 the last counter.
    std::array<uint8_t, 8192> Pids{};

    uint64_t Packets = 0; // TS packets taken, including those with a bad sync byte
    uint64_t ContinuityErrors = 0; // each packet whose counter broke the rules
    // The socket's drop count (mod 2^16) at each PID's last packet with payload.
    std::array<uint16_t, 8192> DropsSeen{};

    uint64_t LostPackets = 0; // missing counter steps, mod 16, at each error, the network's
    uint64_t LostByHost = 0; // the same, booked to this host's drops
    uint64_t SyncByteErrors = 0; // packets not starting with 0x47
    TsGap Pending; // missing since the last take
};

// Takes the packets of one datagram; bytes must have the TS packet shape. The
// socket's drop count when the datagram was taken.
void CheckTsPackets(TsContinuity& continuity, std::span<const uint8_t> bytes, uint64_t socketDrops);
