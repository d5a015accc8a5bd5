#pragma once

#include <array>
#include <cstdint>

// A run of consecutive sequence numbers found lost, merged with the runs before it
// since the last take: Count datagrams, the first and last lost ones' 16-bit
// sequence numbers as they are on the wire.
struct RtpGap {
    uint64_t Count = 0;
    uint16_t FirstSequence = 0;
    uint16_t LastSequence = 0;
    bool Estimated = false; // Count holds an outage longer than the sequence space
};

// What one SSRC's datagrams, or a channel's RTP streams, add up to.
struct RtpCounts {
    uint64_t Received = 0; // in time, each once
    uint64_t Lost = 0; // in the network
    uint64_t LostByHost = 0;
    bool Estimated = false; // Lost holds an outage longer than the sequence space
    uint64_t OutOfOrder = 0;
    uint64_t Late = 0;
    uint64_t Duplicates = 0;
    uint64_t Restarts = 0; // jumps whose timestamp did not follow, and new SSRCs

    RtpCounts& operator+=(const RtpCounts& other);
};

// Adds a later run to an earlier one: counts add up, the first stays the earlier's.
void MergeRtpGap(RtpGap& into, const RtpGap& later);

// One RTP datagram as a sequence tracker takes it.
struct RtpArrival {
    uint16_t Sequence = 0;
    uint32_t Timestamp = 0;
    int64_t ArrivalNs = 0;
    uint64_t SocketDrops = 0; // the socket's drop count when it was taken
};

// How a datagram stood to the ones before it.
enum class RtpStep : uint8_t {
    Probation, // the source is not yet validated
    Next, // the next sequence number: nothing missing before it
    Gap, // ahead, with sequence numbers missing before it
    Behind, // late or out of order
    Duplicate,
    Held, // a jump that only the next datagram can confirm
    Restart, // the jump was confirmed: counting starts again
};

// One SSRC's sequence numbers. Validation is RFC 3550 A.1's (probation, wrap-around,
// a jump taken only when the next datagram follows it), with three differences that
// keep the figures true:
// - a forward jump whose RTP timestamp advanced with it is the network losing the
//   middle, counted whole; beyond half the sequence space the count is estimated
//   from the timestamp and checked against the silence it left;
// - a missing sequence number is lost once the highest is more than ReorderWindow
//   past it (or when the stream settles); one arriving after that is Late and stays
//   lost, one arriving within the window is OutOfOrder; no count ever falls;
// - a sequence number seen within the last History is a duplicate, never loss.
// Gaps that follow a drop by this host's socket are booked to the host, up to the
// number dropped.
struct RtpSequence {
    static constexpr int MinSequential = 2;
    static constexpr uint16_t MaxDropout = 3000;
    static constexpr uint64_t ReorderWindow = 100;
    static constexpr uint64_t History = 4096;
    static constexpr uint64_t SequenceModulus = 1u << 16;

    uint32_t Ssrc = 0;
    bool Started = false;
    int Probation = MinSequential;
    bool Counting = false;

    // Extended sequence numbers, offset so that numbers before the first are not negative.
    uint64_t Highest = 0;
    uint64_t Base = 0; // the first counted
    uint64_t Settled = 0; // every number below is seen or counted lost
    uint32_t HeldSequence = SequenceModulus + 1; // the datagram that would confirm a jump
    std::array<uint64_t, History / 64> Seen{};

    // The timestamp's pace, from datagrams that came in order, to judge jumps.
    uint32_t LastTimestamp = 0;
    int64_t LastArrivalNs = 0;
    uint64_t PacedSteps = 0;
    uint64_t PacedTicks = 0;
    uint64_t PacedNs = 0;
    uint32_t LargestTickStep = 0;

    // RFC 3550 A.8's interarrival jitter, once the clock rate is known.
    double ClockRate = 0;
    bool HasTransit = false;
    double LastTransit = 0;
    double JitterSeconds = 0;
    uint64_t TicksSinceFirst = 0;
    int64_t FirstArrivalNs = 0;

    uint64_t SocketDrops = 0; // the socket's count at the last datagram

    RtpCounts Counts;
    // Lost in the network: the run still growing at the window's edge, told once it
    // ends so that one gap is one event; and the ended runs since the last take.
    RtpGap Open;
    RtpGap Pending;
};

RtpStep UpdateRtpSequence(RtpSequence& sequence, const RtpArrival& arrival);
// Counts every number still missing below the highest as lost: nothing more is coming.
void SettleRtpSequence(RtpSequence& sequence);
