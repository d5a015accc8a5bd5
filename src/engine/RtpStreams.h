#pragma once

#include "engine/RtpSequence.h"

#include <cstdint>

// The RTP streams of one channel: one tracker per SSRC.
struct RtpStreams {
    RtpSequence Sequence;
};

void UpdateRtpStreams(RtpStreams& streams, uint32_t ssrc, uint16_t number, uint32_t timestamp, int64_t arrivalNs);
