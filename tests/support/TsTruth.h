#pragma once

// What an MPEG-TS stream captured on a link holds, read from its packets as the
// encoder sent them: the truth that tests hold the program's figures against.

#include "Namespaces.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace TsTruth {

constexpr int NullPid = 0x1fff;

struct Packet {
    std::array<unsigned char, 188> Bytes;
    // Which of the captured datagrams held it, and when that passed.
    size_t Datagram;
    std::chrono::system_clock::time_point At;

    int Pid() const { return (Bytes[1] & 0x1f) << 8 | Bytes[2]; }
    bool TransportError() const { return Bytes[1] & 0x80; }
    bool StartsUnit() const { return Bytes[1] & 0x40; }
    bool HasPayload() const { return Bytes[3] & 0x10; }
    int Counter() const { return Bytes[3] & 0x0f; }
    // Where the payload starts; the packet's size when it has none.
    size_t PayloadAt() const;
    // The program clock reference it carries, in seconds.
    std::optional<double> Pcr() const;
    // Whether it starts a PES packet that carries a presentation time stamp.
    bool StartsPesWithPts() const;
};

// The TS packets of captured datagrams, in order: each datagram whole packets, or
// whole packets after an RTP header. Throws when a datagram is anything else.
std::vector<Packet> Packets(const std::vector<CapturedDatagram>& datagrams, bool rtp);

struct Stream {
    int Pid;
    int Type;
    bool operator==(const Stream&) const = default;
};
struct Program {
    int Number;
    int PmtPid;
    int PcrPid;
    std::vector<Stream> Streams;
};
// The programs the first PAT lists, each as its first PMT describes it. Throws
// when either is missing or spans packets.
std::vector<Program> Programs(const std::vector<Packet>& packets);

// The sections of the PIDs that start in a packet and end in it whose CRC is wrong.
int SectionsWithWrongCrc(const std::vector<Packet>& packets, const std::vector<int>& pids);

// Whether every PID's continuity counter steps by one from each of its packets with
// a payload to the next, as it must in the stream an encoder sends.
bool CountersContinuous(const std::vector<Packet>& packets);

// The packets lost between two of the same PID that came, as the continuity
// counters show them: a run of n lost packets as n modulo 16, in one gap.
struct LossShown {
    long Packets = 0;
    int Gaps = 0;
};
LossShown LossShownByCounters(const std::vector<Packet>& sent, const std::function<bool(size_t datagram)>& dropped);

// How far apart the packets that `picks` chooses came: the intervals between them
// beyond the limit, and 1 in TailBeyond when the stream went on for more than the
// limit after the last of them.
struct Spacing {
    int Beyond = 0;
    int TailBeyond = 0;
};
Spacing ArrivalSpacing(const std::vector<Packet>& packets, const std::function<bool(const Packet&)>& picks,
    std::chrono::milliseconds limit);

// The intervals between one PID's program clock references by their values, and
// those beyond the limit.
struct PcrSpacing {
    int Intervals = 0;
    int Beyond = 0;
};
PcrSpacing PcrValueSpacing(const std::vector<Packet>& packets, int pid, std::chrono::milliseconds limit);

// A PID's bits a second, whole packets, over the time the stream took to pass.
double BitsPerSecond(const std::vector<Packet>& packets, int pid);

} // namespace TsTruth
