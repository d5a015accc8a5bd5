#pragma once

#include <cstddef>
#include <cstdint>

// An IPTV datagram: an RTP header (RFC 3550) before seven TS packets of a
// one-program transport stream, so that the stream check does every part of the
// work it does on a real channel. The stream runs at 1,000 datagrams (7,000 TS
// packets, some 10.5 Mbit/s) a second of its own time, whatever the rate it is sent
// at, and carries:
//   - a PAT and a PMT (program 1, its PMT on PID 0x1000, CRC_32 correct) every 100 ms;
//   - H.264 video on PID 0x100, the PCR PID: a PCR every 20 ms, at the stream's own
//     rate, and a PES header with PTS and DTS (a frame) every 40 ms;
//   - MPEG audio on PID 0x101: a packet every 8 ms, a PES header with a PTS every 24 ms;
//   - a null packet every 10 ms;
// every payload byte past the headers varying from packet to packet.
constexpr size_t IptvDatagramBytes = 12 + 7 * 188;

// Datagram `index` of stream `stream` into bytes (IptvDatagramBytes of them).
// Everything in it follows from the two, so that sending threads may write any
// stream's datagrams in any order: its RTP sequence number (the index), its 90 kHz
// timestamp (1 ms a datagram) and, from the stream's packets before it, each PID's
// continuity counter, PCR and PTS; the SSRC and the transport_stream_id come from
// the stream.
void WriteIptvDatagram(unsigned char* bytes, uint32_t index, uint32_t stream);
