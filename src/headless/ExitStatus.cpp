/*
 * Judges a finished run by its channels' and pairs' figures. Loss is brought down to lost and
 * expected in one unit and held against the allowed percentage, while breakage is tested apart and
 * counts only with failOnErrors. JudgeRun collects its findings as flags and ranks them at the
 * end.
 */
#include "ExitStatus.h"

ChannelLoss LossOf(const ChannelFigures& figures)
{
    // A payload with sequence numbers counts this host's drops in its own unit
    // (a dropped datagram of MPEG-TS is several TS packets), so the two add up.
    if (figures.LostInNetwork) {
        // With 90 received, 6 lost in the network and 4 by this host, 10 are lost of 100 expected.
        // A LostInNetwork that is present but 0 still comes this way.
        const uint64_t lost = *figures.LostInNetwork + figures.LostByHost;
        return {lost, figures.Received + lost};
    }
    return {figures.DroppedByHost, figures.Datagrams + figures.DroppedByHost};
}

bool StreamWasBroken(const ChannelFigures& figures)
{
    if (figures.Restarts != 0 || figures.MostStreams > 1 || figures.UnexplainedContinuityErrors != 0)
        return true;
    if (!figures.Indicators)
        return false;
    const TsIndicators& ts = *figures.Indicators;
    return ts.SyncLosses != 0 || ts.SyncByteErrors != 0 || ts.PatErrors != 0 || ts.PmtErrors != 0 || ts.PidErrors != 0
        || ts.TransportErrors != 0 || ts.CrcErrors != 0;
}

namespace {

bool isBeyond(const ChannelLoss& loss, double maxLossPercent)
{
    // Multiplying instead of dividing needs no special case for nothing expected. At a limit of 1,
    // losing 1 of 100 compares 100 with 100 and is not beyond.
    return loss.Lost > 0 && static_cast<double>(loss.Lost) * 100 > maxLossPercent * static_cast<double>(loss.Expected);
}

bool isLegOf(const std::vector<PairFigures>& pairs, int channel)
{
    for (const PairFigures& pair : pairs)
        if (pair.First == channel || pair.Second == channel)
            return true;
    return false;
}

} // namespace

HeadlessStatus JudgeRun(const std::vector<ChannelOutcome>& channels, double maxLossPercent,
    const std::vector<PairFigures>& pairs, bool failOnErrors)
{
    bool nothing = false;
    bool beyond = false;
    bool broken = false;
    for (const PairFigures& pair : pairs) {
        const uint64_t lost = pair.Counts.LostAfterMerge;
        beyond = beyond || isBeyond({lost, pair.Counts.Datagrams + lost}, maxLossPercent);
    }
    for (const ChannelOutcome& channel : channels) {
        if (channel.SetUpFailed)
            return SetUpFailed;
        if (channel.Figures.Datagrams == 0) {
            // The loop goes on, as a later channel's failed set-up outranks this.
            nothing = true;
            continue;
        }
        if (!isLegOf(pairs, channel.Figures.Channel))
            beyond = beyond || isBeyond(LossOf(channel.Figures), maxLossPercent);
        broken = broken || (failOnErrors && StreamWasBroken(channel.Figures));
    }
    return nothing ? NothingReceived : beyond ? LossBeyondLimit : broken ? StreamBroken : AllReceived;
}
