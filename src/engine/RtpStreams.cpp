/*
 * Passes each datagram's SSRC and sequence number to one tracker.
 */
#include "engine/RtpStreams.h"

void UpdateRtpStreams(RtpStreams& streams, uint32_t ssrc, uint16_t number, uint32_t, int64_t)
{
    UpdateRtpSequence(streams.Sequence, ssrc, number);
}
