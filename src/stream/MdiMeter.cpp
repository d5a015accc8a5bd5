/*
 * Compares when datagrams arrive with when the stream's own clock places them, and turns the
 * spread of that delay and the growth of the loss count into figures per window. MeterPcr keeps
 * the clock and the time per packet, MeterDatagram widens the spread by them, and EndMdiWindow
 * works out the figures. The clock runs on across windows, while the spread starts anew.
 */
#include "MdiMeter.h"

#include "TsPacket.h"

#include <algorithm>

namespace {

// A PCR step beyond this is a discontinuity, not the clock running.
constexpr uint64_t mostPcrStep = TsPcrTicksPerSecond / 10;

} // namespace

void MeterPcr(MdiMeter& meter, uint64_t pcr, uint64_t packet, bool discontinuity)
{
    // Adding the modulus first keeps the unsigned difference right over a wrap: from 100 below the
    // modulus to 200 is 300 ticks.
    const uint64_t step = (pcr + TsPcrModulus - meter.LastPcr) % TsPcrModulus;
    const uint64_t packets = packet - meter.PacketAtPcr;
    if (!meter.HasPcr || discontinuity || step > mostPcrStep || packets == 0) {
        // The delays measured so far were against the old clock.
        meter.HasSpread = false;
        // A rate of 0 makes MeterDatagram skip datagrams until two PCRs in a row agree again.
        meter.NsPerPacket = 0;
    } else {
        const double stepNs = static_cast<double>(step) * 1e9 / TsPcrTicksPerSecond;
        meter.StreamNs += stepNs;
        // 10 ms between PCRs over 25 packets makes 400,000 ns a packet.
        meter.NsPerPacket = stepNs / static_cast<double>(packets);
    }
    meter.HasPcr = true;
    meter.LastPcr = pcr;
    meter.PacketAtPcr = packet;
}

void MeterDatagram(MdiMeter& meter, uint64_t packet, int64_t arrivalNs)
{
    if (meter.NsPerPacket == 0)
        return;
    const double streamNs = meter.StreamNs + static_cast<double>(packet - meter.PacketAtPcr) * meter.NsPerPacket;
    // The two clocks have different zeros, so one delay means nothing alone; the offset cancels in
    // most minus least.
    const double delayNs = static_cast<double>(arrivalNs) - streamNs;
    if (!meter.HasSpread) {
        meter.HasSpread = true;
        meter.LeastDelayNs = meter.MostDelayNs = delayNs;
        return;
    }
    meter.LeastDelayNs = std::min(meter.LeastDelayNs, delayNs);
    meter.MostDelayNs = std::max(meter.MostDelayNs, delayNs);
}

void EndMdiWindow(MdiMeter& meter, int64_t arrivalNs, uint64_t lossSoFar)
{
    MdiFigures& figures = meter.Figures;
    // The first call has no window to end and just opens one.
    if (meter.WindowStarted) {
        const double seconds = static_cast<double>(arrivalNs - meter.WindowStartNs) / 1e9;
        figures.HasLossRate = true;
        figures.MediaLossRate = static_cast<double>(lossSoFar - meter.LossAtWindowStart) / seconds;
        figures.LargestMediaLossRate = std::max(figures.LargestMediaLossRate, figures.MediaLossRate);
        // Without a measured datagram in the window, the previous delay factor stands.
        if (meter.HasSpread) {
            figures.HasDelayFactor = true;
            figures.DelayFactorMs = (meter.MostDelayNs - meter.LeastDelayNs) / 1e6;
            figures.LargestDelayFactorMs = std::max(figures.LargestDelayFactorMs, figures.DelayFactorMs);
        }
    }
    meter.WindowStarted = true;
    meter.WindowStartNs = arrivalNs;
    meter.LossAtWindowStart = lossSoFar;
    // The next window's spread starts from its first datagram.
    meter.HasSpread = false;
}
