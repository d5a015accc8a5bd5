#include "ExitStatus.h"

ChannelLoss LossOf(const ChannelFigures& figures)
{
    // A payload with sequence numbers counts this host's drops in its own unit
    // (a dropped datagram of MPEG-TS is several TS packets), so the two add up.
    if (figures.LostInNetwork) {
        const uint64_t lost = *figures.LostInNetwork + figures.LostByHost;
        return {lost, figures.Received + lost};
    }
    return {figures.DroppedByHost, figures.Datagrams + figures.DroppedByHost};
}

namespace {

bool isBeyond(const ChannelLoss& loss, double maxLossPercent)
{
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

HeadlessStatus JudgeRun(
    const std::vector<ChannelOutcome>& channels, double maxLossPercent, const std::vector<PairFigures>& pairs)
{
    bool nothing = false;
    bool beyond = false;
    for (const PairFigures& pair : pairs) {
        const uint64_t lost = pair.Counts.LostAfterMerge;
        beyond = beyond || isBeyond({lost, pair.Counts.Datagrams + lost}, maxLossPercent);
    }
    for (const ChannelOutcome& channel : channels) {
        if (channel.SetUpFailed)
            return SetUpFailed;
        if (channel.Figures.Datagrams == 0) {
            nothing = true;
            continue;
        }
        if (!isLegOf(pairs, channel.Figures.Channel))
            beyond = beyond || isBeyond(LossOf(channel.Figures), maxLossPercent);
    }
    return nothing ? NothingReceived : beyond ? LossBeyondLimit : AllReceived;
}
