#pragma once

#include "TsFigures.h"

#include <cstdint>

// RFC 4445's Media Delivery Index, measured over windows of MdiFigures::WindowNs.
//
// Delay factor: the stream's own clock is its PCR. Each datagram's stream time is
// the last PCR's, advanced by the packets since it at the rate the last two PCRs
// gave (so a variable-rate stream is followed from one PCR interval to the next);
// its arrival minus its stream time is how far the network has delayed it relative
// to the rest. The virtual buffer of RFC 4445 fills and drains by exactly that
// difference, so its spread over the window, max − min, is the delay factor.
// Media loss rate: TS packets lost or out of order in the window, per second.
struct MdiMeter {
    bool WindowStarted = false;
    int64_t WindowStartNs = 0;
    uint64_t LossAtWindowStart = 0;

    // The stream's clock, from the PCRs of one PID.
    bool HasPcr = false;
    uint64_t LastPcr = 0;
    uint64_t PacketAtPcr = 0; // the stream's packet count at the last PCR
    double StreamNs = 0; // the last PCR as a running time, unwrapped
    double NsPerPacket = 0; // 0 until two PCRs have come

    bool HasSpread = false;
    double LeastDelayNs = 0;
    double MostDelayNs = 0;

    MdiFigures Figures;
};

// A PCR of the metered PID, at the stream's packet count `packet`; a discontinuity
// (announced or not) starts the clock again.
void MeterPcr(MdiMeter& meter, uint64_t pcr, uint64_t packet, bool discontinuity);
// A datagram whose last packet is the stream's `packet`-th, arrived at arrivalNs.
void MeterDatagram(MdiMeter& meter, uint64_t packet, int64_t arrivalNs);
// Whether the window has run its length by then.
inline bool MdiWindowDue(const MdiMeter& meter, int64_t arrivalNs)
{
    return !meter.WindowStarted || arrivalNs - meter.WindowStartNs >= MdiFigures::WindowNs;
}
// Ends the window at arrivalNs (its figures become the latest) and starts the next;
// lossSoFar is every TS packet lost or out of order so far.
void EndMdiWindow(MdiMeter& meter, int64_t arrivalNs, uint64_t lossSoFar);
