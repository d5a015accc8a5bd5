/*
 * Builds datagrams byte by byte, so that a test controls each header field the stream check reads.
 * A TS packet is described by a struct, turned into 188 bytes, and joined with others into a
 * payload, which can be sent bare or wrapped in an RTP header. Defaults give well-formed data, and
 * a test changes just the field it is about.
 */
#pragma once

// Crafted RTP and MPEG-TS datagrams for the stream check tests.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace StreamDatagrams {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t Ssrc = 0x11223344;
constexpr uint8_t DynamicPayloadType = 96;
// The static RTP payload type for MPEG-TS; 96 above is the first of the dynamic range, which by
// itself says nothing about the content.
constexpr uint8_t Mp2tPayloadType = 33;

// A version 2 RTP header (no CSRC, extension or padding) before the payload.
inline Bytes Rtp(uint16_t sequence, const Bytes& payload = Bytes(1316, 0xAB), uint32_t ssrc = Ssrc,
    uint8_t payloadType = DynamicPayloadType, uint32_t timestamp = 0)
{
    // Multi-byte fields go out high byte first, as RTP requires. The payload type shares its byte
    // with the marker bit, so a value below 128 leaves the marker clear.
    const uint8_t header[] = {0x80, payloadType, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
        static_cast<uint8_t>(timestamp >> 24), static_cast<uint8_t>(timestamp >> 16),
        static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp), static_cast<uint8_t>(ssrc >> 24),
        static_cast<uint8_t>(ssrc >> 16), static_cast<uint8_t>(ssrc >> 8), static_cast<uint8_t>(ssrc)};
    Bytes datagram(std::begin(header), std::end(header));
    // An empty payload leaves just the 12 header bytes.
    datagram.resize(sizeof header + payload.size());
    std::copy(payload.begin(), payload.end(), datagram.begin() + sizeof header);
    return datagram;
}

// These are the two bits of the TS header: 1 marks a payload, 2 an adaptation field, and 3 is
// both, so a test against AdaptationOnly also catches AdaptationAndPayload.
enum AdaptationFieldControl : uint8_t {
    PayloadOnly = 1,
    AdaptationOnly = 2,
    AdaptationAndPayload = 3,
};

struct TsPacket {
    uint16_t Pid = 0x100;
    uint8_t Counter = 0;
    AdaptationFieldControl Control = PayloadOnly;
    bool Discontinuity = false;
    uint8_t Sync = 0x47;
    bool TransportError = false;
    uint8_t Fill = 0xFF; // every byte after the header and adaptation field
};

inline TsPacket Packet(
    uint8_t counter, uint16_t pid = 0x100, AdaptationFieldControl control = PayloadOnly, bool discontinuity = false)
{
    TsPacket packet;
    packet.Pid = pid;
    packet.Counter = counter;
    packet.Control = control;
    packet.Discontinuity = discontinuity;
    return packet;
}

inline Bytes Ts(const TsPacket& packet)
{
    Bytes bytes(188, packet.Fill);
    bytes[0] = packet.Sync;
    // The PID has 13 bits: five here and eight in the next byte, so 0x1FFE becomes 0x1F and 0xFE.
    bytes[1] = static_cast<uint8_t>((packet.TransportError ? 0x80 : 0) | (packet.Pid >> 8 & 0x1F));
    bytes[2] = static_cast<uint8_t>(packet.Pid);
    // Only four counter bits fit, so a caller may pass a running number: 17 is written as 1.
    bytes[3] = static_cast<uint8_t>(packet.Control << 4 | (packet.Counter & 0x0F));
    if (packet.Control & AdaptationOnly) {
        // The length does not count its own byte. Without payload the field fills the packet, 188
        // - 4 - 1 = 183; with payload, 7 leaves 176 bytes for it.
        bytes[4] = packet.Control == AdaptationOnly ? 183 : 7;
        bytes[5] = packet.Discontinuity ? 0x80 : 0x00;
    }
    return bytes;
}

// The packets one after another, as one datagram's bytes.
inline Bytes Ts(const std::vector<TsPacket>& packets)
{
    Bytes bytes;
    for (const TsPacket& packet : packets) {
        const Bytes one = Ts(packet);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

// Seven payload packets on one PID from the counter on: a full datagram.
inline Bytes FullTs(uint16_t pid, uint8_t firstCounter)
{
    std::vector<TsPacket> packets;
    // The counter wraps within the datagram: from 14 it runs 14, 15, 0, 1, 2, 3, 4. Seven packets
    // make 1316 bytes.
    for (uint8_t i = 0; i < 7; ++i)
        packets.push_back(Packet(static_cast<uint8_t>((firstCounter + i) & 0x0F), pid));
    return Ts(packets);
}

} // namespace StreamDatagrams
