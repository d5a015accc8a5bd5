#include "IptvDatagram.h"

#include <cstring>

void WriteIptvDatagram(unsigned char* bytes, uint32_t index, uint32_t stream)
{
    constexpr size_t rtpHeader = 12;
    constexpr size_t tsPackets = 7;
    constexpr size_t tsPacket = 188;
    const uint32_t timestamp = index * 90;
    const uint32_t ssrc = 0x5eed0000 + stream;
    const unsigned char header[rtpHeader]
        = {0x80, 33, static_cast<unsigned char>(index >> 8), static_cast<unsigned char>(index),
            static_cast<unsigned char>(timestamp >> 24), static_cast<unsigned char>(timestamp >> 16),
            static_cast<unsigned char>(timestamp >> 8), static_cast<unsigned char>(timestamp),
            static_cast<unsigned char>(ssrc >> 24), static_cast<unsigned char>(ssrc >> 16),
            static_cast<unsigned char>(ssrc >> 8), static_cast<unsigned char>(ssrc)};
    std::memcpy(bytes, header, rtpHeader);
    for (size_t k = 0; k < tsPackets; ++k) {
        unsigned char* packet = bytes + rtpHeader + k * tsPacket;
        packet[0] = 0x47;
        packet[1] = 0x01;
        packet[2] = 0x00;
        packet[3] = static_cast<unsigned char>(0x10 | ((index * tsPackets + k) & 0x0F));
    }
}
