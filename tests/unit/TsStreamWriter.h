#pragma once

// A small transport stream for the stream tests, written as a multiplexer writes
// one: a PAT and a PMT for one program (video with the PCR, and audio), PES headers
// with a PTS, each table and clock at a period of its own, one datagram of seven
// packets a millisecond. Every period is in milliseconds; 0 leaves that out.

#include "stream/TsSections.h"

#include <array>
#include <cstdint>
#include <vector>

namespace TsStreamWriter {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t PmtPid = 0x1000;
constexpr uint16_t VideoPid = 0x100;
constexpr uint16_t AudioPid = 0x101;
constexpr uint16_t ProgramNumber = 1;
constexpr uint8_t VideoType = 0x02;
constexpr uint8_t AudioType = 0x04;

// A long section with its CRC_32 (or a wrong one).
inline Bytes Section(uint8_t tableId, uint16_t extension, const Bytes& body, bool rightCrc = true)
{
    Bytes section{tableId, 0, 0, static_cast<uint8_t>(extension >> 8), static_cast<uint8_t>(extension), 0xC1, 0, 0};
    section.insert(section.end(), body.begin(), body.end());
    const size_t length = section.size() - 3 + 4;
    section[1] = static_cast<uint8_t>(0xB0 | length >> 8);
    section[2] = static_cast<uint8_t>(length);
    uint32_t crc = SectionCrc(section);
    if (!rightCrc)
        crc ^= 1;
    for (int shift = 24; shift >= 0; shift -= 8)
        section.push_back(static_cast<uint8_t>(crc >> shift));
    return section;
}

inline Bytes PatSection(uint16_t pmtPid = PmtPid)
{
    return Section(0x00, 1,
        {static_cast<uint8_t>(ProgramNumber >> 8), static_cast<uint8_t>(ProgramNumber),
            static_cast<uint8_t>(0xE0 | pmtPid >> 8), static_cast<uint8_t>(pmtPid)});
}

inline Bytes PmtSection(bool rightCrc = true)
{
    return Section(0x02, ProgramNumber,
        {0xE0 | VideoPid >> 8, VideoPid & 0xFF, 0xF0, 0x00, VideoType, 0xE0 | VideoPid >> 8, VideoPid & 0xFF, 0xF0,
            0x00, AudioType, 0xE0 | AudioPid >> 8, AudioPid & 0xFF, 0xF0, 0x00},
        rightCrc);
}

// One packet: header, then an adaptation field of the given bytes (none when
// empty and payload follows), then the payload padded with 0xFF.
inline Bytes Packet(uint16_t pid, uint8_t counter, const Bytes& payload, bool unitStart = false,
    const Bytes& adaptation = {}, bool hasPayload = true)
{
    Bytes packet{0x47, static_cast<uint8_t>((unitStart ? 0x40 : 0) | pid >> 8), static_cast<uint8_t>(pid), 0};
    const int control = (adaptation.empty() ? 0 : 2) | (hasPayload ? 1 : 0);
    packet[3] = static_cast<uint8_t>(control << 4 | (counter & 0x0F));
    if (!adaptation.empty()) {
        // Stuffed so that the payload fills the packet to its end.
        const size_t length = hasPayload ? 188 - 4 - 1 - payload.size() : 183;
        packet.push_back(static_cast<uint8_t>(length));
        packet.insert(packet.end(), adaptation.begin(), adaptation.end());
        packet.resize(5 + length, 0xFF);
    }
    packet.insert(packet.end(), payload.begin(), payload.end());
    packet.resize(188, 0xFF);
    return packet;
}

// An adaptation field's flags and PCR (27 MHz ticks).
inline Bytes PcrField(uint64_t pcr, bool discontinuity = false)
{
    const uint64_t base = pcr / 300;
    const uint64_t extension = pcr % 300;
    return {static_cast<uint8_t>((discontinuity ? 0x80 : 0) | 0x10), static_cast<uint8_t>(base >> 25),
        static_cast<uint8_t>(base >> 17), static_cast<uint8_t>(base >> 9), static_cast<uint8_t>(base >> 1),
        static_cast<uint8_t>((base & 1) << 7 | 0x7E | extension >> 8), static_cast<uint8_t>(extension)};
}

// The start of a PES packet with a PTS (90 kHz).
inline Bytes PesHeader(uint64_t pts, uint8_t streamId = 0xE0)
{
    return {0, 0, 1, streamId, 0, 0, 0x80, 0x80, 5, static_cast<uint8_t>(0x21 | (pts >> 29 & 0x0E)),
        static_cast<uint8_t>(pts >> 22), static_cast<uint8_t>((pts >> 14 & 0xFE) | 1), static_cast<uint8_t>(pts >> 7),
        static_cast<uint8_t>(pts << 1 | 1)};
}

struct Periods {
    int Pat = 100;
    int Pmt = 100;
    int Pcr = 20;
    int Pts = 40;
    int Audio = 5; // an audio packet every so often; video fills the rest
};

class Writer {
public:
    explicit Writer(Periods periods = {})
        : periods_(periods)
    {
    }

    // The datagram of millisecond `ms`: its packets in a fixed order, each PID's
    // counter going on from its last.
    Bytes Datagram(int ms)
    {
        std::vector<Bytes> packets;
        const auto due = [ms](int period) { return period > 0 && ms % period == 0; };
        if (due(periods_.Pat))
            packets.push_back(Packet(0, next(0), withPointer(PatSection()), true));
        if (due(periods_.Pmt))
            packets.push_back(Packet(PmtPid, next(PmtPid), withPointer(PmtSection()), true));
        // Seven packets a millisecond, so the PCR names the packet's place exactly.
        if (due(periods_.Pcr))
            packets.push_back(
                Packet(VideoPid, next(VideoPid), video(ms), false, PcrField(PcrAt(ms) + packets.size() * 27'000 / 7)));
        if (due(periods_.Pts))
            packets.push_back(Packet(VideoPid, next(VideoPid), PesHeader(static_cast<uint64_t>(ms) * 90), true));
        if (due(periods_.Audio))
            packets.push_back(Packet(AudioPid, next(AudioPid), video(ms)));
        while (packets.size() < 7)
            packets.push_back(Packet(VideoPid, next(VideoPid), video(ms)));
        Bytes datagram;
        for (const Bytes& packet : packets)
            datagram.insert(datagram.end(), packet.begin(), packet.end());
        return datagram;
    }

    static uint64_t PcrAt(int ms) { return static_cast<uint64_t>(ms) * 27'000 + 1'000'000; }

    static Bytes withPointer(const Bytes& section)
    {
        Bytes payload{0};
        payload.insert(payload.end(), section.begin(), section.end());
        return payload;
    }

private:
    uint8_t next(uint16_t pid) { return counters_[pid]++ & 0x0F; }

    // Bytes that differ from packet to packet, as coded pictures do.
    Bytes video(int ms) { return Bytes(8, static_cast<uint8_t>(ms * 7 + ++filler_)); }

    Periods periods_;
    std::array<uint8_t, 8192> counters_{};
    uint8_t filler_ = 0;
};

} // namespace TsStreamWriter
