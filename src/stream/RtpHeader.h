#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// What the stream checks read of an RTP header (RFC 3550 5.1), and where the
// payload lies in the datagram.
struct RtpHeader {
    uint8_t PayloadType = 0;
    uint16_t Sequence = 0;
    uint32_t Timestamp = 0;
    uint32_t Ssrc = 0;
    size_t PayloadOffset = 0; // after the fixed header, the CSRC list and any extension
    size_t PayloadSize = 0; // without the padding
};

// The header of a version 2 RTP datagram whose CSRC list, header extension and
// padding all lie within it; nothing for anything else, including RTCP multiplexed
// on the port (RFC 5761: payload types 72 to 76 with the marker bit set).
std::optional<RtpHeader> ParseRtpHeader(std::span<const uint8_t> datagram);
