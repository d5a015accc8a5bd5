#pragma once

#include "RtpSequence.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The RTP streams of one channel, a sequence tracker per SSRC, so that a second
// sender on the channel is counted apart instead of read as loss. A change to a new
// SSRC is a restart, unless an earlier SSRC comes back within AtOnceNs: then the
// streams are interleaved, which no receiver can play.
struct RtpStreams {
    static constexpr size_t MostTracked = 4;
    static constexpr int64_t AtOnceNs = 1'000'000'000;

    struct Tracker {
        bool InUse = false;
        int64_t LastArrivalNs = 0;
        RtpSequence Sequence;
    };
    std::array<Tracker, MostTracked> Trackers{};
    int Current = -1; // the last datagram's tracker

    bool ChangePending = false;
    int64_t ChangedAtNs = 0;
    uint64_t SsrcRestarts = 0;
    bool Interleaved = false;
    int64_t InterleavedAtNs = 0;
    int64_t LastArrivalNs = 0;

    RtpCounts Retired; // of trackers given up for newer SSRCs
    RtpGap RetiredPending;
};

RtpStep UpdateRtpStreams(RtpStreams& streams, uint32_t ssrc, const RtpArrival& arrival);
// Nothing more is coming for a while (or ever, when over): every number still missing
// is lost, and a change of SSRC that no earlier SSRC followed is a restart.
void SettleRtpStreams(RtpStreams& streams, int64_t nowNs, bool over);
RtpCounts TotalsOf(const RtpStreams& streams);
// SSRCs seen within AtOnceNs of the last datagram while they interleave; else 1 once any came.
uint32_t StreamsAtOnce(const RtpStreams& streams);
// The jitter of the stream that sent last, once its clock rate is known.
const RtpSequence* CurrentSequence(const RtpStreams& streams);
// The loss found since the last take, merged over the streams.
RtpGap TakeRtpGap(RtpStreams& streams);
