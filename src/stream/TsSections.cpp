/*
 * Checks and decodes whole PSI sections. SectionCrc runs over all the bytes given,
 * ReadSectionHeader takes its fields from the first eight, and ReadPat and ReadPmt walk the body
 * between header and CRC. The two readers append to the caller's lists and look at neither the CRC
 * nor the table_id, so the caller checks both and empties the lists first.
 */
#include "TsSections.h"

#include <array>

namespace {

constexpr std::array<uint32_t, 256> crcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
        table[byte] = crc;
    }
    return table;
}();

uint16_t read16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The section's body between its 8-byte header and its CRC_32.
std::span<const uint8_t> bodyOf(std::span<const uint8_t> section)
{
    // 8 header bytes and 4 of CRC; anything shorter yields an empty body, and the subtraction
    // below cannot wrap.
    if (section.size() < 12)
        return {};
    return section.subspan(8, section.size() - 12);
}

} // namespace

uint32_t SectionCrc(std::span<const uint8_t> bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (const uint8_t byte : bytes)
        crc = crc << 8 ^ crcTable[(crc >> 24 ^ byte) & 0xFF];
    return crc;
}

SectionHeader ReadSectionHeader(std::span<const uint8_t> section)
{
    SectionHeader header;
    if (section.empty())
        return header;
    header.TableId = section[0];
    if (section.size() < 8)
        return header;
    header.LongForm = section[1] & 0x80;
    header.Extension = read16(section.data() + 3);
    header.Version = section[5] >> 1 & 0x1F;
    header.Current = section[5] & 0x01;
    return header;
}

void ReadPat(std::span<const uint8_t> section, std::vector<PatEntry>& programs)
{
    const std::span<const uint8_t> body = bodyOf(section);
    for (size_t at = 0; at + 4 <= body.size(); at += 4) {
        const uint16_t program = read16(body.data() + at);
        const auto pid = static_cast<uint16_t>(read16(body.data() + at + 2) & 0x1FFF);
        if (program != 0)
            programs.push_back({program, pid});
    }
}

void ReadPmt(std::span<const uint8_t> section, Pmt& pmt)
{
    const std::span<const uint8_t> body = bodyOf(section);
    if (body.size() < 4)
        return;
    pmt.PcrPid = static_cast<uint16_t>(read16(body.data()) & 0x1FFF);
    // The low 12 bits give the length of the program's descriptors, which are skipped: with 6 of
    // them the first stream entry is at 10.
    size_t at = 4 + (read16(body.data() + 2) & 0x0FFFu);
    while (at + 5 <= body.size()) {
        const uint8_t type = body[at];
        const auto pid = static_cast<uint16_t>(read16(body.data() + at + 1) & 0x1FFF);
        const size_t infoLength = read16(body.data() + at + 3) & 0x0FFFu;
        pmt.Streams.push_back({type, pid});
        // A length that runs past the body ends the loop, with this stream already listed.
        at += 5 + infoLength;
    }
}
