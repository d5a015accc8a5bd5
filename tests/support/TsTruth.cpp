/*
 * Cuts captured datagrams into TS packets and computes figures from them: programs, section CRCs,
 * counter continuity, the loss that counters would reveal, spacings and bit rate. Packets comes
 * first and gives each packet its datagram's index and time; the others are separate passes over
 * such a list, in its order, and share no state. Packets and Programs throw on input that does not
 * parse, while the counting functions skip packets that do not concern them.
 */
#include "TsTruth.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace TsTruth {

namespace {

constexpr size_t packetSize = 188;
constexpr int patPid = 0;
constexpr int patTable = 0x00;
constexpr int pmtTable = 0x02;

// Where the RTP header ends (RFC 3550: CSRCs and an extension after 12 bytes).
size_t rtpHeaderLength(const std::vector<unsigned char>& datagram)
{
    if (datagram.size() < 12 || datagram[0] >> 6 != 2)
        throw std::runtime_error("a datagram without an RTP header");
    size_t length = 12 + 4u * (datagram[0] & 0x0f);
    if (datagram[0] & 0x10) {
        if (datagram.size() < length + 4)
            throw std::runtime_error("an RTP header extension cut short");
        // One CSRC and an extension of 2 words give 12 + 4 + 4 + 8 = 28. The result may lie past
        // the datagram's end; Packets checks that.
        length += 4 + 4u * (datagram[length + 2] << 8 | datagram[length + 3]);
    }
    return length;
}

int pidAt(const std::array<unsigned char, packetSize>& bytes, size_t at)
{
    return (bytes[at] & 0x1f) << 8 | bytes[at + 1];
}

int lengthAt(const std::array<unsigned char, packetSize>& bytes, size_t at)
{
    return (bytes[at] & 0x0f) << 8 | bytes[at + 1];
}

// The bytes of the section that starts in the packet, checked to be whole in it:
// its start and end (without the CRC).
std::pair<size_t, size_t> section(const Packet& packet, int table)
{
    const size_t payload = packet.PayloadAt();
    const auto& bytes = packet.Bytes;
    if (!packet.StartsUnit() || payload >= packetSize)
        throw std::runtime_error("no section starts in the packet");
    // The pointer_field says how many bytes to skip to the section. With the payload at 4, pointer
    // 0 and section length 13, start is 5 and end is 5 + 3 + 13 - 4 = 17, with the CRC in bytes 17
    // to 20.
    const size_t start = payload + 1 + bytes[payload];
    if (start + 3 > packetSize || bytes[start] != table)
        throw std::runtime_error("the section is not table " + std::to_string(table));
    const size_t end = start + 3 + lengthAt(bytes, start + 1) - 4;
    if (end + 4 > packetSize)
        throw std::runtime_error("the section spans packets");
    return {start, end};
}

const Packet& firstSectionStart(const std::vector<Packet>& packets, int pid)
{
    const auto found = std::find_if(packets.begin(), packets.end(),
        [&](const Packet& packet) { return packet.Pid() == pid && packet.StartsUnit(); });
    if (found == packets.end())
        throw std::runtime_error("no section on PID " + std::to_string(pid));
    // A reference into the caller's list, valid only while that list stays as it is.
    return *found;
}

// The CRC of MPEG-2 sections: polynomial 0x04c11db7, from all ones, not reflected.
uint32_t sectionCrc(const unsigned char* bytes, size_t length)
{
    uint32_t crc = 0xffffffff;
    for (size_t at = 0; at < length; ++at) {
        crc ^= uint32_t{bytes[at]} << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000 ? crc << 1 ^ 0x04c11db7 : crc << 1;
    }
    return crc;
}

} // namespace

size_t Packet::PayloadAt() const
{
    if (!HasPayload())
        return packetSize;
    // An adaptation field takes its length byte and that many more: length 7 puts the payload at
    // 12. The minimum keeps an overlong field from pointing past the packet; 188 means no payload.
    return Bytes[3] & 0x20 ? std::min(packetSize, size_t{5} + Bytes[4]) : 4;
}

std::optional<double> Packet::Pcr() const
{
    if (!(Bytes[3] & 0x20) || Bytes[4] < 7 || !(Bytes[5] & 0x10))
        return std::nullopt;
    const auto* pcr = &Bytes[6];
    const uint64_t base
        = uint64_t{pcr[0]} << 25 | uint64_t{pcr[1]} << 17 | uint64_t{pcr[2]} << 9 | uint64_t{pcr[3]} << 1 | pcr[4] >> 7;
    const uint64_t extension = uint64_t(pcr[4] & 1) << 8 | pcr[5];
    // The base counts at 90 kHz and the extension at 27 MHz: base 90000 and extension 0 give
    // 27000000 / 27e6 = 1 s.
    return static_cast<double>(base * 300 + extension) / 27e6;
}

bool Packet::StartsPesWithPts() const
{
    // Without a payload this is 188, so the range check fails before a byte is read.
    const size_t at = PayloadAt();
    return StartsUnit() && at + 9 <= packetSize && Bytes[at] == 0 && Bytes[at + 1] == 0 && Bytes[at + 2] == 1
        && (Bytes[at + 7] & 0x80);
}

std::vector<Packet> Packets(const std::vector<CapturedDatagram>& datagrams, bool rtp)
{
    std::vector<Packet> packets;
    for (size_t index = 0; index < datagrams.size(); ++index) {
        const std::vector<unsigned char>& payload = datagrams[index].Payload;
        const size_t start = rtp ? rtpHeaderLength(payload) : 0;
        // Seven packets make 1316 bytes, or 1328 behind a 12-byte RTP header; a datagram with no
        // packets is refused too.
        if (start >= payload.size() || (payload.size() - start) % packetSize != 0)
            throw std::runtime_error("datagram " + std::to_string(index) + " is not whole TS packets");
        for (size_t at = start; at < payload.size(); at += packetSize) {
            if (payload[at] != 0x47)
                throw std::runtime_error("a TS packet without its sync byte in datagram " + std::to_string(index));
            Packet packet{{}, index, datagrams[index].At};
            std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(at), packetSize, packet.Bytes.begin());
            packets.push_back(packet);
        }
    }
    return packets;
}

std::vector<Program> Programs(const std::vector<Packet>& packets)
{
    const Packet& pat = firstSectionStart(packets, patPid);
    const auto [patStart, patEnd] = section(pat, patTable);
    std::vector<Program> programs;
    for (size_t at = patStart + 8; at + 4 <= patEnd; at += 4) {
        const int number = pat.Bytes[at] << 8 | pat.Bytes[at + 1];
        if (number == 0)
            continue; // the network information table's PID, not a program
        Program program{number, pidAt(pat.Bytes, at + 2), 0, {}};
        const Packet& pmt = firstSectionStart(packets, program.PmtPid);
        const auto [start, end] = section(pmt, pmtTable);
        program.PcrPid = pidAt(pmt.Bytes, start + 8);
        // Streams begin after the 12 fixed bytes and the program's descriptors; each takes 5 bytes
        // plus its own descriptors, so one with 6 descriptor bytes moves on by 11.
        for (size_t stream = start + 12 + lengthAt(pmt.Bytes, start + 10); stream + 5 <= end;
             stream += 5 + lengthAt(pmt.Bytes, stream + 3))
            program.Streams.push_back({pidAt(pmt.Bytes, stream + 1), pmt.Bytes[stream]});
        programs.push_back(program);
    }
    return programs;
}

int SectionsWithWrongCrc(const std::vector<Packet>& packets, const std::vector<int>& pids)
{
    int wrong = 0;
    for (const Packet& packet : packets) {
        const size_t payload = packet.PayloadAt();
        if (!packet.StartsUnit() || payload >= packetSize
            || std::find(pids.begin(), pids.end(), packet.Pid()) == pids.end())
            continue;
        const size_t start = payload + 1 + packet.Bytes[payload];
        if (start + 3 > packetSize)
            continue;
        // With its CRC, a whole section's CRC comes out as 0.
        const size_t end = start + 3 + lengthAt(packet.Bytes, start + 1);
        // Sections that run on into another packet are left out, not counted as wrong.
        if (end <= packetSize && sectionCrc(&packet.Bytes[start], end - start) != 0)
            ++wrong;
    }
    return wrong;
}

bool CountersContinuous(const std::vector<Packet>& packets)
{
    std::map<int, int> last;
    for (const Packet& packet : packets) {
        // The counter advances only on packets with a payload, and null packets have no meaningful
        // one.
        if (packet.Pid() == NullPid || !packet.HasPayload())
            continue;
        const auto seen = last.find(packet.Pid());
        // 15 is followed by 0. A repeated packet, with its counter unchanged, counts as a break.
        if (seen != last.end() && packet.Counter() != (seen->second + 1) % 16)
            return false;
        last[packet.Pid()] = packet.Counter();
    }
    return true;
}

LossShown LossShownByCounters(const std::vector<Packet>& sent, const std::function<bool(size_t datagram)>& dropped)
{
    // Of each PID that has come, the packets with a payload lost since it last came.
    std::map<int, long> lostSince;
    LossShown loss;
    for (const Packet& packet : sent) {
        if (packet.Pid() == NullPid || !packet.HasPayload())
            continue;
        const auto came = lostSince.find(packet.Pid());
        if (dropped(packet.Datagram)) {
            // Losses before a PID's first arrival are not counted: a receiver has no earlier
            // counter to compare with.
            if (came != lostSince.end())
                ++came->second;
            continue;
        }
        // Four-bit counters hide multiples of 16: 18 lost show as one gap of 2 packets, 16 lost as
        // none. Losses after a PID's last arrival never show.
        if (came != lostSince.end() && came->second % 16 != 0) {
            loss.Packets += came->second % 16;
            ++loss.Gaps;
        }
        lostSince[packet.Pid()] = 0;
    }
    return loss;
}

Spacing ArrivalSpacing(const std::vector<Packet>& packets, const std::function<bool(const Packet&)>& picks,
    std::chrono::milliseconds limit)
{
    Spacing spacing;
    std::optional<std::chrono::system_clock::time_point> last;
    for (const Packet& packet : packets) {
        if (!picks(packet))
            continue;
        if (last && packet.At - *last > limit)
            ++spacing.Beyond;
        last = packet.At;
    }
    // The silence from the last pick to the last packet of any kind. When the list is empty, last
    // is unset and back() is not called.
    spacing.TailBeyond = last && packets.back().At - *last > limit ? 1 : 0;
    return spacing;
}

PcrSpacing PcrValueSpacing(const std::vector<Packet>& packets, int pid, std::chrono::milliseconds limit)
{
    PcrSpacing spacing;
    std::optional<double> last;
    for (const Packet& packet : packets) {
        const std::optional<double> pcr = packet.Pid() == pid ? packet.Pcr() : std::nullopt;
        if (!pcr)
            continue;
        if (last) {
            ++spacing.Intervals;
            // A step back, as where the PCR wraps, is negative: it counts as an interval but not
            // as beyond the limit.
            if (*pcr - *last > std::chrono::duration<double>(limit).count())
                ++spacing.Beyond;
        }
        last = pcr;
    }
    return spacing;
}

double BitsPerSecond(const std::vector<Packet>& packets, int pid)
{
    if (packets.size() < 2)
        return 0;
    const auto count
        = std::count_if(packets.begin(), packets.end(), [&](const Packet& packet) { return packet.Pid() == pid; });
    const double seconds = std::chrono::duration<double>(packets.back().At - packets.front().At).count();
    // The span is that of all packets, not just the PID's: 1000 packets in 2 s give 1000 * 188 * 8
    // / 2 = 752000. If all share one stamp, the rate is 0.
    return seconds > 0 ? static_cast<double>(count) * packetSize * 8 / seconds : 0;
}

} // namespace TsTruth
