#pragma once

#include "TsPacket.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The CRC_32 of MPEG-2 sections (ISO/IEC 13818-1 Annex A): over a whole section,
// its CRC_32 included, it is 0.
uint32_t SectionCrc(std::span<const uint8_t> bytes);

// One PID's sections, put together from the payloads of its packets as 2.4.4
// lays them out: a pointer_field in each packet that starts a section, sections that
// span packets and several in one packet, stuffing (0xFF) after the last. A section
// is put together only from packets whose counters follow; one that lost a piece is
// dropped, never judged.
struct TsSectionAssembly {
    static constexpr size_t MostSectionBytes = 1024; // 3 + section_length of at most 1021

    uint16_t Pid = 0;
    bool Collecting = false;
    bool CounterKnown = false;
    uint8_t LastCounter = 0;
    std::vector<uint8_t> Bytes;
};

// Takes one packet's payload; `section` is called with each whole section.
template <class Sink>
void AssembleSections(TsSectionAssembly& assembly, const TsPacketHead& head, const TsPacketBody& body, Sink&& section);

// The header every long section has: table_id, section_length, then after the
// table_id_extension the version and current_next_indicator.
struct SectionHeader {
    uint8_t TableId = 0;
    bool LongForm = false; // section_syntax_indicator
    uint16_t Extension = 0; // transport_stream_id or program_number
    uint8_t Version = 0;
    bool Current = false;
};
SectionHeader ReadSectionHeader(std::span<const uint8_t> section);

// A PAT's programs (program 0, the network PID, left out).
struct PatEntry {
    uint16_t Program = 0;
    uint16_t PmtPid = 0;
};
// A PMT's PCR PID and elementary streams.
struct PmtStream {
    uint8_t Type = 0;
    uint16_t Pid = 0;
};
struct Pmt {
    uint16_t PcrPid = TsNullPid;
    std::vector<PmtStream> Streams;
};

// Each reader takes a whole section whose CRC was checked; a malformed body yields
// what it held before the fault.
void ReadPat(std::span<const uint8_t> section, std::vector<PatEntry>& programs);
void ReadPmt(std::span<const uint8_t> section, Pmt& pmt);

// -- the template's body

namespace TsSectionsDetail {
// Appends to the section being put together as much of the bytes as it still
// lacks; returns how many it took. Stops collecting once the section is whole
// (after handing it to the sink) or its length is one no section can have.
template <class Sink> size_t Continue(TsSectionAssembly& assembly, std::span<const uint8_t> bytes, Sink& section)
{
    std::vector<uint8_t>& collected = assembly.Bytes;
    size_t taken = 0;
    if (collected.size() < 3) {
        taken = std::min(bytes.size(), 3 - collected.size());
        collected.insert(collected.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(taken));
        if (collected.size() < 3)
            return taken;
    }
    const size_t whole = 3 + ((collected[1] & 0x0Fu) << 8 | collected[2]);
    if (whole > TsSectionAssembly::MostSectionBytes) {
        assembly.Collecting = false;
        return bytes.size();
    }
    const size_t more = std::min(bytes.size() - taken, whole - collected.size());
    collected.insert(collected.end(), bytes.begin() + static_cast<ptrdiff_t>(taken),
        bytes.begin() + static_cast<ptrdiff_t>(taken + more));
    taken += more;
    if (collected.size() == whole) {
        assembly.Collecting = false;
        section(std::span<const uint8_t>(collected.data(), whole));
    }
    return taken;
}
} // namespace TsSectionsDetail

template <class Sink>
void AssembleSections(TsSectionAssembly& assembly, const TsPacketHead& head, const TsPacketBody& body, Sink&& section)
{
    using TsSectionsDetail::Continue;
    std::span<const uint8_t> payload = body.Payload;
    if (payload.empty() || (assembly.CounterKnown && head.Counter == assembly.LastCounter))
        return; // nothing, or a repeated packet that carries nothing new
    const bool follows = assembly.CounterKnown && head.Counter == ((assembly.LastCounter + 1) & 0x0F);
    assembly.CounterKnown = true;
    assembly.LastCounter = head.Counter;
    if (!follows)
        assembly.Collecting = false;
    if (!body.PayloadUnitStart) {
        if (assembly.Collecting)
            Continue(assembly, payload, section);
        return;
    }
    const size_t pointer = payload[0];
    payload = payload.subspan(1);
    if (pointer > payload.size()) {
        assembly.Collecting = false;
        return;
    }
    if (assembly.Collecting) {
        Continue(assembly, payload.first(pointer), section);
        // A section not whole where the next begins never will be.
        assembly.Collecting = false;
    }
    payload = payload.subspan(pointer);
    while (!payload.empty() && payload[0] != 0xFF) {
        assembly.Bytes.clear();
        assembly.Collecting = true;
        payload = payload.subspan(Continue(assembly, payload, section));
        if (assembly.Collecting)
            return; // it goes on in the next packet
    }
}
