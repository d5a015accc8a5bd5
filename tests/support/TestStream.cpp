/*
 * Builds numbered RTP or TS datagrams, arranges them in plans of time slots, bends the plans with
 * faults and sends them at a pace. A source makes the bytes for a number; Stream calls it once for
 * each number and stores the result, so the faults only move, copy or drop finished datagrams.
 * SendPaced then turns slots into times counted from one start.
 */
#include "TestStream.h"

#include "stream/TsSections.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>

namespace TestStream {

namespace {

constexpr size_t tsPacket = 188;
constexpr int tsPacketsPerDatagram = 7;
// The PAT and the PMT open every 16th datagram (from the fourth): at 100 datagrams
// a second, well within the 0.5 s a receiver waits for them.
constexpr int tablesEvery = 16;
constexpr int tablesAt = 3;
constexpr uint16_t pmtPid = 0x1000;

bool carriesTables(int index)
{
    return index % tablesEvery == tablesAt;
}

// Datagrams before `index` that carried the tables.
int tablesBefore(int index)
{
    // Rounds up without counting `index` itself: 3 gives 15 / 16 = 0, 4 gives 16 / 16 = 1, and 20,
    // just after the second tables, gives 32 / 16 = 2.
    return (index + tablesEvery - tablesAt - 1) / tablesEvery;
}

// A section of the table and its CRC_32, in a packet of its own after its pointer_field.
void putSection(unsigned char* packet, uint16_t pid, int counter, std::vector<unsigned char> section)
{
    // The length counts what follows its own two bytes, CRC included: the 12-byte PAT gives 12 - 3
    // + 4 = 13. It must be in place before the CRC is taken, which covers it.
    const size_t length = section.size() - 3 + 4;
    section[1] = static_cast<unsigned char>(0xB0 | length >> 8);
    section[2] = static_cast<unsigned char>(length);
    const uint32_t crc = SectionCrc(section);
    for (int shift = 24; shift >= 0; shift -= 8)
        section.push_back(static_cast<unsigned char>(crc >> shift));
    packet[0] = 0x47;
    packet[1] = static_cast<unsigned char>(0x40 | pid >> 8);
    packet[2] = static_cast<unsigned char>(pid);
    packet[3] = static_cast<unsigned char>(0x10 | (counter & 0x0F));
    packet[4] = 0; // pointer_field
    // The caller's 0xFF fill after the section serves as stuffing. A PMT has room for at most 33
    // PIDs: 5 + 12 + 33 * 5 + 4 = 186 bytes.
    std::copy(section.begin(), section.end(), packet + 5);
}

// Program 1 with the stream's PIDs as private data, no PCR.
void putTables(unsigned char* packets, int counter, const std::vector<uint16_t>& pids)
{
    putSection(packets, 0, counter,
        {0x00, 0, 0, 0x00, 0x01, 0xC1, 0, 0, 0x00, 0x01, static_cast<unsigned char>(0xE0 | pmtPid >> 8),
            static_cast<unsigned char>(pmtPid & 0xFF)});
    std::vector<unsigned char> pmt{0x02, 0, 0, 0x00, 0x01, 0xC1, 0, 0, 0xFF, 0xFF, 0xF0, 0x00};
    for (const uint16_t pid : pids)
        pmt.insert(pmt.end(),
            {0x06, static_cast<unsigned char>(0xE0 | pid >> 8), static_cast<unsigned char>(pid & 0xFF), 0xF0, 0x00});
    putSection(packets + tsPacket, pmtPid, counter, pmt);
}

void putBigEndian(Datagram& bytes, size_t at, uint32_t value)
{
    for (size_t byte = 0; byte < 4; ++byte)
        bytes[at + byte] = static_cast<unsigned char>(value >> (24 - 8 * byte));
}

// The place of the first planned datagram of that number.
Plan::iterator find(Plan& plan, int index)
{
    const auto found
        = std::find_if(plan.begin(), plan.end(), [&](const Planned& planned) { return planned.Index == index; });
    if (found == plan.end())
        throw std::invalid_argument("no datagram " + std::to_string(index) + " in the plan");
    return found;
}

} // namespace

Datagram Rtp::operator()(int index) const
{
    Datagram bytes(12 + PayloadBytes, 0xAB);
    // The cast wraps at 16 bits: from 1000, index 64535 gets 65535 and index 64536 gets 0.
    const auto sequence = static_cast<uint16_t>(FirstSequence + index);
    bytes[0] = 0x80;
    bytes[1] = 96;
    bytes[2] = static_cast<unsigned char>(sequence >> 8);
    bytes[3] = static_cast<unsigned char>(sequence);
    putBigEndian(bytes, 4, FirstTimestamp + static_cast<uint32_t>(index) * TimestampStep);
    putBigEndian(bytes, 8, Ssrc);
    return bytes;
}

Datagram Ts::operator()(int index) const
{
    Datagram bytes(tsPacket * tsPacketsPerDatagram, 0xFF);
    const auto pids = static_cast<int>(Pids.size());
    const int tables = carriesTables(index) ? 2 : 0;
    if (tables != 0)
        putTables(bytes.data(), tablesBefore(index), Pids);
    for (int k = tables; k < tsPacketsPerDatagram; ++k) {
        // The stream's own packets are numbered across it; each PID counts its own.
        const int packet = index * tsPacketsPerDatagram + k - 2 * tablesBefore(index) - tables;
        // With one PID, datagram 2 ends at packet 20 and datagram 3, whose first two places hold
        // the tables, goes on with 3 * 7 + 2 - 0 - 2 = 21, counter 5. With two PIDs, packet 21
        // belongs to Pids[1], with counter 10. Pids must not be empty.
        const uint16_t pid = Pids[static_cast<size_t>(packet % pids)];
        const int counter = (packet / pids) & 0x0F;
        unsigned char* header = bytes.data() + static_cast<size_t>(k) * tsPacket;
        header[0] = 0x47;
        header[1] = static_cast<unsigned char>(pid >> 8 & 0x1F);
        header[2] = static_cast<unsigned char>(pid);
        header[3] = static_cast<unsigned char>(0x10 | counter); // payload only
    }
    return bytes;
}

Source Switched(Source first, Source second, int switchAt)
{
    // The number passes on unchanged, so the second source starts at switchAt, not 0: an Rtp with
    // FirstSequence 5000 and switchAt 100 opens at 5100.
    return [first = std::move(first), second = std::move(second), switchAt](
               int index) { return index < switchAt ? first(index) : second(index); };
}

Plan Stream(const Source& source, int count, int firstSlot)
{
    Plan plan;
    plan.reserve(static_cast<size_t>(count));
    for (int index = 0; index < count; ++index)
        plan.push_back({index, firstSlot + index, source(index)});
    return plan;
}

void LeaveOut(Plan& plan, int first, int last)
{
    std::erase_if(plan, [&](const Planned& planned) { return planned.Index >= first && planned.Index <= last; });
}

void SendTwice(Plan& plan, int index)
{
    const auto at = find(plan, index);
    // Copied before the insert, which may move the plan's storage; the copy keeps its slot, so
    // both are due together.
    Planned again = *at;
    plan.insert(at + 1, std::move(again));
}

void Swap(Plan& plan, int a, int b)
{
    const auto first = find(plan, a);
    const auto second = find(plan, b);
    // Slots are exchanged first, then the whole entries, so each place in the plan keeps its slot
    // and the order by slot holds.
    std::swap(first->Slot, second->Slot);
    std::iter_swap(first, second);
}

void Delay(Plan& plan, int index, int places)
{
    const auto at = find(plan, index);
    if (plan.end() - at <= places)
        throw std::invalid_argument("fewer than " + std::to_string(places) + " datagrams after the delayed one");
    Planned delayed = std::move(*at);
    // Numbers 0 to 5 in slots 0 to 5, with 2 delayed by 2 places, become 0, 1, 3, 4, 2, 5: 2 takes
    // slot 4 right behind 4, and slot 2 stays empty.
    const auto position = plan.erase(at) + places;
    delayed.Slot = (position - 1)->Slot;
    plan.insert(position, std::move(delayed));
}

void Silence(Plan& plan, int from, int slots)
{
    for (auto at = find(plan, from); at != plan.end(); ++at)
        at->Slot += slots;
}

Plan Merge(const Plan& a, const Plan& b)
{
    Plan merged;
    merged.reserve(a.size() + b.size());
    // std::merge needs both plans in slot order already, as Stream builds them and Swap and Delay
    // leave them.
    std::merge(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(merged),
        [](const Planned& x, const Planned& y) { return x.Slot < y.Slot; });
    return merged;
}

sockaddr_in6 Destination(const std::string& address, int port)
{
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET6, address.c_str(), &to.sin6_addr) != 1)
        throw std::invalid_argument("not an IPv6 address: " + address);
    return to;
}

void SendPaced(int socket, const sockaddr_in6& to, const Plan& plan, double perSecond)
{
    SendPaced({Leg{socket, to, plan}}, perSecond);
}

void SendPaced(const std::vector<Leg>& legs, double perSecond)
{
    struct Due {
        const Leg* From;
        const Planned* Datagram;
    };
    std::vector<Due> order;
    for (const Leg& leg : legs)
        for (const Planned& planned : leg.Datagrams)
            order.push_back({&leg, &planned});
    // Stable, so that within a slot a repeated or delayed datagram stays behind the one it follows
    // in its plan.
    std::stable_sort(
        order.begin(), order.end(), [](const Due& a, const Due& b) { return a.Datagram->Slot < b.Datagram->Slot; });
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (const Due& due : order) {
        // Each time is reckoned from start, so lateness does not add up: at 100 slots a second,
        // slot 250 is due 2.5 s in, and overdue slots go out without a wait.
        std::this_thread::sleep_until(start
            + std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(due.Datagram->Slot / perSecond)));
        const Datagram& bytes = due.Datagram->Bytes;
        if (sendto(due.From->Socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&due.From->To),
                sizeof due.From->To)
            < 0)
            throw std::runtime_error(std::string("paced send: ") + std::strerror(errno));
    }
}

} // namespace TestStream
