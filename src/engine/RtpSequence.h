#pragma once

#include <array>
#include <cstdint>

// A run of consecutive sequence numbers found missing when the sequence moved past
// them, merged with the runs before it since the last take: Count datagrams, the
// first and last missing ones' 16-bit sequence numbers as they are on the wire.
struct RtpGap {
    uint64_t Count = 0;
    uint16_t FirstSequence = 0;
    uint16_t LastSequence = 0;
};

// One channel's RTP sequence numbers, validated and extended as RFC 3550
// Appendix A.1's update_seq does (probation, wrap-around cycles, a large jump or a
// new SSRC taken only when the next datagram follows it), with loss reckoned as
// A.3 does: expected minus received. Unlike A.1 a duplicate is not received twice,
// nor a late datagram from before the base sequence, so the loss never falls below
// zero; duplicates and out-of-order datagrams are counted apart. The cycles are
// 64-bit, so the extended sequence does not wrap at 2^32 datagrams (4.6 hours at
// 260,000 a second).
struct RtpSequence {
    static constexpr int MinSequential = 2;
    static constexpr uint16_t MaxDropout = 3000;
    static constexpr uint16_t MaxMisorder = 100;
    static constexpr uint32_t SequenceModulus = 1u << 16;

    bool Started = false;
    uint32_t Ssrc = 0;
    uint16_t MaxSequence = 0;
    uint64_t Cycles = 0; // wraps of the sequence, times 2^16
    uint64_t BaseSequence = 0; // extended
    uint32_t BadSequence = SequenceModulus + 1; // the datagram that would confirm a jump
    uint32_t BadSsrc = 0;
    int Probation = 0;
    uint64_t Received = 0; // since BaseSequence, each sequence number once
    uint64_t LostBeforeRestart = 0; // folded in when a jump or a new SSRC restarts the count

    uint64_t OutOfOrder = 0; // late, and not seen before
    uint64_t Duplicates = 0; // a sequence number seen before
    uint64_t Restarts = 0; // jumps and SSRC changes taken
    RtpGap Pending; // missing since the last take

    // The last 256 sequence numbers seen, one bit each, by sequence number mod 256:
    // enough to tell a duplicate from a late datagram within MaxMisorder.
    std::array<uint64_t, 4> Seen{};
};

// Takes one datagram's SSRC and sequence number.
void UpdateRtpSequence(RtpSequence& sequence, uint32_t ssrc, uint16_t number);

// Expected minus received since the first datagram (A.3), over every restart.
// It falls when a datagram counted missing arrives late.
uint64_t RtpLost(const RtpSequence& sequence);
// The extended highest sequence number minus the base, plus one; 0 before probation ends.
uint64_t RtpExpected(const RtpSequence& sequence);
