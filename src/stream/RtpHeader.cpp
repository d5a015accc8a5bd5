/*
 * Checks that a datagram is framed as RTP version 2 and finds where its payload begins and ends.
 * ParseRtpHeader goes through the variable parts in order, the CSRC list, the extension, then the
 * padding from the far end, and tests their lengths against the datagram's size before it fills in
 * the header.
 */
#include "RtpHeader.h"

namespace {

constexpr size_t FixedHeaderSize = 12;

// Network byte order, high byte first; the caller makes sure both bytes exist.
uint16_t read16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

uint32_t read32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16
        | static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// RTCP packet types 200 to 204 read as an RTP marker bit and payload types 72 to 76.
bool isMultiplexedRtcp(uint8_t secondByte)
{
    return secondByte >= 200 && secondByte <= 204;
}

} // namespace

std::optional<RtpHeader> ParseRtpHeader(std::span<const uint8_t> datagram)
{
    const size_t size = datagram.size();
    if (size < FixedHeaderSize)
        return std::nullopt;
    const uint8_t* bytes = datagram.data();
    const int version = bytes[0] >> 6;
    const bool padding = bytes[0] & 0x20;
    const bool extension = bytes[0] & 0x10;
    const size_t csrcCount = bytes[0] & 0x0F;
    if (version != 2 || isMultiplexedRtcp(bytes[1]))
        return std::nullopt;

    size_t offset = FixedHeaderSize + 4 * csrcCount;
    if (extension) {
        // A 4-byte extension header, then its length in 32-bit words.
        if (offset + 4 > size)
            return std::nullopt;
        // One CSRC and an extension of 2 words give 12 + 4 + 4 + 8 = 28.
        offset += 4 + 4 * size_t{read16(bytes + offset + 2)};
    }
    // Also keeps size - offset from wrapping below zero further down.
    if (offset > size)
        return std::nullopt;
    size_t paddingSize = 0;
    if (padding) {
        // The last byte counts the padding, itself included.
        paddingSize = bytes[size - 1];
        if (paddingSize == 0 || paddingSize > size - offset)
            return std::nullopt;
    }

    RtpHeader header;
    // The top bit is the marker, not part of the type.
    header.PayloadType = bytes[1] & 0x7F;
    header.Sequence = read16(bytes + 2);
    header.Timestamp = read32(bytes + 4);
    header.Ssrc = read32(bytes + 8);
    header.PayloadOffset = offset;
    header.PayloadSize = size - offset - paddingSize;
    return header;
}
