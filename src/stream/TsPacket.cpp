/*
 * Recognises whole TS packets in a datagram and decodes single ones straight from their bytes.
 * ReadTsHead yields what the continuity check compares, including a hash from HashBytes, while
 * ReadTsBody finds the PCR and the payload, whose start ReadPesPts can search for a PTS. Both
 * packet readers take a bare pointer and check no size, so the caller must hand them 188 readable
 * bytes.
 */
#include "TsPacket.h"

#include <cstring>

bool HasTsPacketShape(std::span<const uint8_t> bytes)
{
    // Zero is a multiple of 188 too, hence the separate test for empty; 1316 bytes, seven packets,
    // is the largest size that passes.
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

uint64_t HashBytes(const uint8_t* bytes, size_t size)
{
    constexpr uint64_t multiplier = 0x9E3779B97F4A7C15;
    // Starting from the size keeps inputs apart that differ only in zero bytes at the end, since
    // the tail is padded with zeros.
    uint64_t hash = size;
    size_t at = 0;
    for (; at + sizeof(uint64_t) <= size; at += sizeof(uint64_t)) {
        uint64_t word = 0;
        // memcpy allows any alignment; words are read in the host's byte order, so hashes compare
        // only between hosts of the same order.
        std::memcpy(&word, bytes + at, sizeof word);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 29;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, bytes + at, size - at);
    hash = (hash ^ tail) * multiplier;
    return hash ^ hash >> 32;
}

TsPacketHead ReadTsHead(const uint8_t* packet)
{
    TsPacketHead head;
    head.SyncByte = packet[0] == TsSyncByte;
    head.TransportError = packet[1] & 0x80;
    // The PID is 13 bits: bytes 0x41 0x00 give 256 once the flag bits are masked off.
    head.Pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
    const int adaptationFieldControl = packet[3] >> 4 & 0x03;
    head.HasPayload = adaptationFieldControl & 0x01;
    head.Counter = packet[3] & 0x0F;
    // adaptation_field_length, then the flags with discontinuity_indicator first.
    head.Discontinuity = (adaptationFieldControl & 0x02) && packet[4] > 0 && (packet[5] & 0x80);
    // Only a packet that advances a counter can be a repeat of one.
    if (head.HasPayload && head.Pid != TsNullPid)
        head.Hash = HashBytes(packet, TsPacketSize);
    return head;
}

TsPacketBody ReadTsBody(const uint8_t* packet)
{
    TsPacketBody body;
    body.ScramblingControl = packet[3] >> 6;
    body.PayloadUnitStart = packet[1] & 0x40;
    const int adaptationFieldControl = packet[3] >> 4 & 0x03;
    size_t payloadAt = 4;
    if (adaptationFieldControl & 0x02) {
        const size_t length = packet[4];
        // 183 at most with no payload, 182 with one.
        if (length > (adaptationFieldControl & 0x01 ? 182u : 183u))
            return body;
        // Seven bytes are the flags byte and the six of the PCR.
        const bool hasPcr = length >= 7 && (packet[5] & 0x10);
        if (hasPcr) {
            const uint8_t* field = packet + 6;
            // The 33-bit base ends in the top bit of field[4], whose lowest bit begins the 9-bit
            // extension.
            const uint64_t base = uint64_t{field[0]} << 25 | uint64_t{field[1]} << 17 | uint64_t{field[2]} << 9
                | uint64_t{field[3]} << 1 | field[4] >> 7;
            const uint64_t extension = uint64_t{field[4] & 0x01u} << 8 | field[5];
            body.Pcr = base * 300 + extension;
        }
        payloadAt = 5 + length;
    }
    // The length check above keeps payloadAt at 187 or less here, so the subtraction cannot wrap.
    // The span points into the caller's packet and is valid only as long as that is.
    if (adaptationFieldControl & 0x01)
        body.Payload = std::span<const uint8_t>(packet + payloadAt, TsPacketSize - payloadAt);
    return body;
}

std::optional<uint64_t> ReadPesPts(std::span<const uint8_t> payload)
{
    // Nine header bytes and five of PTS make the 14.
    if (payload.size() < 14 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1)
        return std::nullopt;
    const uint8_t streamId = payload[3];
    // These streams have no optional PES header (2.4.3.7).
    switch (streamId) {
    case 0xBC: // program_stream_map
    case 0xBE: // padding_stream
    case 0xBF: // private_stream_2
    case 0xF0: // ECM
    case 0xF1: // EMM
    case 0xF2: // DSMCC_stream
    case 0xF8: // H.222.1 type E
    case 0xFF: // program_stream_directory
        return std::nullopt;
    default:
        break;
    }
    if ((payload[6] & 0xC0) != 0x80 || (payload[7] & 0x80) == 0)
        return std::nullopt;
    const uint8_t* pts = payload.data() + 9;
    // The 33 bits come in groups of 3, 15 and 15, each followed by a marker bit that is dropped:
    // 21 00 05 BF 21 (hex) gives 65536 + 24448 + 16 = 90000, one second.
    return uint64_t{pts[0] & 0x0Eu} << 29 | uint64_t{pts[1]} << 22 | uint64_t{pts[2] & 0xFEu} << 14
        | uint64_t{pts[3]} << 7 | pts[4] >> 1;
}
