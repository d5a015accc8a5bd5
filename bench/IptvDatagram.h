#pragma once

#include <cstddef>
#include <cstdint>

// An IPTV datagram: an RTP header (RFC 3550) before seven TS packets, so that the
// stream check does the work it does on a real channel.
constexpr size_t IptvDatagramBytes = 12 + 7 * 188;

// Datagram `index` of stream `stream` into bytes (IptvDatagramBytes of them): its
// sequence number, a 90 kHz timestamp at 1,000 a second and its TS packets'
// continuity counters follow from the index, its SSRC from the stream.
void WriteIptvDatagram(unsigned char* bytes, uint32_t index, uint32_t stream);
