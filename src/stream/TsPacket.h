#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// MPEG-TS packets as ISO/IEC 13818-1 lays them out (2.4.3.2).
constexpr size_t TsPacketSize = 188;
constexpr uint8_t TsSyncByte = 0x47;
constexpr uint16_t TsNullPid = 0x1FFF;
constexpr uint16_t TsPatPid = 0x0000;
constexpr uint16_t TsCatPid = 0x0001;
constexpr size_t TsMostPacketsPerDatagram = 7;
constexpr uint16_t TsPidCount = 8192;

// Whether the bytes have the shape of MPEG-TS in a datagram: 1 to 7 whole packets.
bool HasTsPacketShape(std::span<const uint8_t> bytes);
// ...and every packet starts with the sync byte.
bool IsTsPackets(std::span<const uint8_t> bytes);

// What the continuity count needs of one packet, so that it can be judged later
// than it came (in RTP sequence order) without keeping the packet.
struct TsPacketHead {
    uint16_t Pid = 0;
    uint8_t Counter = 0;
    bool SyncByte = false; // the packet starts with 0x47; the rest of the head of one that does not is a guess
    bool TransportError = false;
    bool HasPayload = false;
    bool Discontinuity = false; // the adaptation field's discontinuity_indicator
    uint64_t Hash = 0; // of the whole packet: a repeat has the same bytes
};

TsPacketHead ReadTsHead(const uint8_t* packet);

// A 64-bit hash of the bytes, a word at a time: equal bytes give equal hashes,
// and different ones almost never do.
uint64_t HashBytes(const uint8_t* bytes, size_t size);

// The packet's fields past the four header bytes. The adaptation field's length is
// checked against the packet: a packet whose field overruns it has no payload and
// no PCR here.
struct TsPacketBody {
    uint8_t ScramblingControl = 0;
    bool PayloadUnitStart = false;
    std::optional<uint64_t> Pcr; // in 27 MHz ticks
    std::span<const uint8_t> Payload;
};

TsPacketBody ReadTsBody(const uint8_t* packet);

// The PCR's full range: 2^33 ticks of 90 kHz, each 300 of 27 MHz.
constexpr uint64_t TsPcrModulus = (uint64_t{1} << 33) * 300;
constexpr uint64_t TsPcrTicksPerSecond = 27'000'000;

// The PTS of a PES packet's header at the start of the payload, if it has one (in
// 90 kHz ticks).
std::optional<uint64_t> ReadPesPts(std::span<const uint8_t> payload);
