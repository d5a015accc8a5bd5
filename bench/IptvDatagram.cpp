#include "IptvDatagram.h"

#include "stream/TsPacket.h"
#include "stream/TsSections.h"

#include <array>
#include <cstring>
#include <span>

namespace {

constexpr size_t rtpHeader = 12;
constexpr uint64_t packetsPerDatagram = (IptvDatagramBytes - rtpHeader) / TsPacketSize;
// The stream's own clock: a datagram a millisecond, 90 ticks of the RTP and PES clock.
constexpr uint64_t ticksPerDatagram = 90;
constexpr uint64_t packetsPerSecond = 1000 * packetsPerDatagram;
constexpr uint64_t ptsModulus = uint64_t{1} << 33;
// The decoder's delay: a frame is decoded this long after the PCR that came with it.
constexpr uint64_t decodeDelay = 9000; // 100 ms
constexpr uint64_t frameTicks = 3600; // 25 frames a second; each shown a frame after it is decoded

constexpr uint16_t programNumber = 1;
constexpr uint16_t pmtPid = 0x1000;
constexpr uint16_t videoPid = 0x100;
constexpr uint16_t audioPid = 0x101;
constexpr uint8_t h264 = 0x1B;
constexpr uint8_t mpegAudio = 0x03;

// Where each packet goes, in datagrams of the stream (milliseconds): the PAT and the
// PMT open every tablesEvery-th datagram; an audio packet is the sixth of every
// audioEvery-th and a null packet the seventh of every nullEvery-th; video fills the rest.
constexpr uint64_t tablesEvery = 100;
constexpr uint64_t audioEvery = 8;
constexpr uint64_t audioAt = 3;
constexpr uint64_t audioSlot = 5;
constexpr uint64_t audioPacketsPerFrame = 3; // 24 ms of audio a PES packet
constexpr uint64_t nullEvery = 10;
constexpr uint64_t nullAt = 5;
constexpr uint64_t nullSlot = 6;
constexpr uint64_t pcrEvery = 20;
constexpr uint64_t frameEvery = 40;

enum class Carries { Pat, Pmt, Video, Audio, Null };

Carries carriedBy(uint64_t datagram, uint64_t slot)
{
    if (datagram % tablesEvery == 0 && slot < 2)
        return slot == 0 ? Carries::Pat : Carries::Pmt;
    if (slot == audioSlot && datagram % audioEvery == audioAt)
        return Carries::Audio;
    if (slot == nullSlot && datagram % nullEvery == nullAt)
        return Carries::Null;
    return Carries::Video;
}

// The video packets of the datagrams before this one: the count its first video
// packet's continuity counter follows from.
uint64_t videoPacketsBefore(uint64_t datagram)
{
    // How many datagrams before this one are `at` modulo `every`.
    const auto before = [datagram](uint64_t every, uint64_t at) { return (datagram + every - 1 - at) / every; };
    return packetsPerDatagram * datagram - 2 * before(tablesEvery, 0) - before(audioEvery, audioAt)
        - before(nullEvery, nullAt);
}

// Bytes that look like compressed media, drawn once; each packet's payload is a
// stretch of them the packet picks, so that no two packets near each other are alike.
constexpr size_t poolStarts = 8192;
constexpr std::array<uint8_t, poolStarts + TsPacketSize> pool = [] {
    std::array<uint8_t, poolStarts + TsPacketSize> bytes{};
    uint64_t state = 0x9E3779B97F4A7C15;
    for (uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<uint8_t>(state >> 56);
    }
    return bytes;
}();

void fillPayload(unsigned char* from, unsigned char* end, uint64_t packetNumber, uint32_t stream)
{
    const uint32_t start = (static_cast<uint32_t>(packetNumber) * 0x9E3779B1u ^ stream * 0x85EBCA6Bu) >> 19;
    std::memcpy(from, pool.data() + start, static_cast<size_t>(end - from));
}

void put16(unsigned char* at, uint16_t value)
{
    at[0] = static_cast<unsigned char>(value >> 8);
    at[1] = static_cast<unsigned char>(value);
}

void put32(unsigned char* at, uint32_t value)
{
    put16(at, static_cast<uint16_t>(value >> 16));
    put16(at + 2, static_cast<uint16_t>(value));
}

// The four header bytes, with a payload and, when asked, an adaptation field.
void writeHead(unsigned char* packet, uint16_t pid, bool unitStart, bool adaptationField, uint64_t counter)
{
    packet[0] = TsSyncByte;
    put16(packet + 1, static_cast<uint16_t>((unitStart ? 0x4000 : 0) | pid));
    packet[3] = static_cast<unsigned char>((adaptationField ? 0x30 : 0x10) | (counter & 0x0F));
}

// A packet that holds one whole section, its CRC_32 after it and stuffing after
// that; the section comes without its length, which is filled in.
void writeSection(unsigned char* packet, uint16_t pid, uint64_t counter, std::span<const uint8_t> section)
{
    writeHead(packet, pid, true, false, counter);
    packet[4] = 0; // pointer_field: the section starts right after it
    unsigned char* start = packet + 5;
    std::memcpy(start, section.data(), section.size());
    const auto length = static_cast<uint16_t>(section.size() + 4 - 3);
    put16(start + 1, static_cast<uint16_t>(0xB000 | length)); // section_syntax_indicator, then the length
    put32(start + section.size(), SectionCrc({start, section.size()}));
    unsigned char* stuffing = start + section.size() + 4;
    std::memset(stuffing, 0xFF, static_cast<size_t>(packet + TsPacketSize - stuffing));
}

void writePat(unsigned char* packet, uint64_t counter, uint32_t stream)
{
    const auto id = static_cast<uint16_t>(stream + 1);
    const uint8_t section[] = {0x00, 0, 0, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id),
        0xC1, // version 0, current
        0, 0, // section_number, last_section_number
        programNumber >> 8, programNumber & 0xFF, 0xE0 | pmtPid >> 8, pmtPid & 0xFF};
    writeSection(packet, TsPatPid, counter, section);
}

void writePmt(unsigned char* packet, uint64_t counter)
{
    const uint8_t section[] = {0x02, 0, 0, programNumber >> 8, programNumber & 0xFF, 0xC1, 0, 0, 0xE0 | videoPid >> 8,
        videoPid & 0xFF, // PCR_PID
        0xF0, 0x00, // no program descriptors
        h264, 0xE0 | videoPid >> 8, videoPid & 0xFF, 0xF0, 0x00, //
        mpegAudio, 0xE0 | audioPid >> 8, audioPid & 0xFF, 0xF0, 0x00};
    writeSection(packet, pmtPid, counter, section);
}

// A PTS or DTS in its five bytes, after its four-bit prefix.
void putTimestamp(unsigned char* at, uint8_t prefix, uint64_t ticks)
{
    ticks %= ptsModulus;
    at[0] = static_cast<unsigned char>(prefix << 4 | (ticks >> 29 & 0x0E) | 0x01);
    put16(at + 1, static_cast<uint16_t>((ticks >> 14 & 0xFFFE) | 0x01));
    put16(at + 3, static_cast<uint16_t>((ticks << 1 & 0xFFFE) | 0x01));
}

// A video packet; the datagram's first one carries the PCR every pcrEvery datagrams
// and starts a frame every frameEvery.
void writeVideo(
    unsigned char* packet, uint64_t datagram, uint64_t packetNumber, uint64_t counter, bool first, uint32_t stream)
{
    const bool pcr = first && datagram % pcrEvery == 0;
    const bool frame = first && datagram % frameEvery == 0;
    writeHead(packet, videoPid, frame, pcr, counter);
    unsigned char* at = packet + 4;
    if (pcr) {
        // The PCR of this very packet's first byte at the stream's own rate.
        const uint64_t clock = packetNumber * TsPcrTicksPerSecond / packetsPerSecond % TsPcrModulus;
        const uint64_t base = clock / 300;
        const uint64_t extension = clock % 300;
        at[0] = 7; // adaptation_field_length
        at[1] = 0x10; // PCR_flag
        put32(at + 2, static_cast<uint32_t>(base >> 1));
        at[6] = static_cast<unsigned char>((base & 0x01) << 7 | 0x7E | extension >> 8);
        at[7] = static_cast<unsigned char>(extension);
        at += 8;
    }
    if (frame) {
        const uint64_t dts = datagram * ticksPerDatagram + decodeDelay;
        const unsigned char header[] = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, // stream_id, unbounded length
            0x84, 0xC0, 10}; // data aligned; PTS and DTS
        std::memcpy(at, header, sizeof header);
        putTimestamp(at + 9, 0x3, dts + frameTicks);
        putTimestamp(at + 14, 0x1, dts);
        const unsigned char accessUnitDelimiter[] = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};
        std::memcpy(at + 19, accessUnitDelimiter, sizeof accessUnitDelimiter);
        at += 19 + sizeof accessUnitDelimiter;
    }
    fillPayload(at, packet + TsPacketSize, packetNumber, stream);
}

// An audio packet; every audioPacketsPerFrame-th starts a PES packet of that many.
void writeAudio(unsigned char* packet, uint64_t datagram, uint64_t packetNumber, uint32_t stream)
{
    const uint64_t audioPacket = datagram / audioEvery;
    const bool frame = audioPacket % audioPacketsPerFrame == 0;
    writeHead(packet, audioPid, frame, false, audioPacket);
    unsigned char* at = packet + 4;
    if (frame) {
        constexpr uint16_t pesLength = audioPacketsPerFrame * (TsPacketSize - 4) - 6;
        const unsigned char header[] = {0x00, 0x00, 0x01, 0xC0, pesLength >> 8, pesLength & 0xFF, // stream_id, length
            0x84, 0x80, 5}; // data aligned; PTS
        std::memcpy(at, header, sizeof header);
        putTimestamp(at + 9, 0x2, datagram * ticksPerDatagram + decodeDelay);
        at += 14;
    }
    fillPayload(at, packet + TsPacketSize, packetNumber, stream);
}

void writeNull(unsigned char* packet)
{
    writeHead(packet, TsNullPid, false, false, 0);
    std::memset(packet + 4, 0xFF, TsPacketSize - 4);
}

} // namespace

void WriteIptvDatagram(unsigned char* bytes, uint32_t index, uint32_t stream)
{
    const uint32_t timestamp = index * ticksPerDatagram;
    const uint32_t ssrc = 0x5eed0000 + stream;
    bytes[0] = 0x80; // version 2
    bytes[1] = 33; // MPEG-TS (RFC 3551)
    put16(bytes + 2, static_cast<uint16_t>(index));
    put32(bytes + 4, timestamp);
    put32(bytes + 8, ssrc);

    const uint64_t datagram = index;
    uint64_t video = videoPacketsBefore(datagram);
    bool first = true;
    for (uint64_t slot = 0; slot < packetsPerDatagram; ++slot) {
        unsigned char* packet = bytes + rtpHeader + slot * TsPacketSize;
        const uint64_t packetNumber = datagram * packetsPerDatagram + slot;
        const uint64_t tables = datagram / tablesEvery;
        switch (carriedBy(datagram, slot)) {
        case Carries::Pat:
            writePat(packet, tables, stream);
            break;
        case Carries::Pmt:
            writePmt(packet, tables);
            break;
        case Carries::Audio:
            writeAudio(packet, datagram, packetNumber, stream);
            break;
        case Carries::Null:
            writeNull(packet);
            break;
        case Carries::Video:
            writeVideo(packet, datagram, packetNumber, video++, first, stream);
            first = false;
            break;
        }
    }
}
