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

HeadlessStatus JudgeRun(const std::vector<ChannelOutcome>& channels, double maxLossPercent)
{
    bool nothing = false;
    bool beyond = false;
    for (const ChannelOutcome& channel : channels) {
        if (channel.SetUpFailed)
            return SetUpFailed;
        if (channel.Figures.Datagrams == 0) {
            nothing = true;
            continue;
        }
        const ChannelLoss loss = LossOf(channel.Figures);
        beyond = beyond
            || (loss.Lost > 0
                && static_cast<double>(loss.Lost) * 100 > maxLossPercent * static_cast<double>(loss.Expected));
    }
    return nothing ? NothingReceived : beyond ? LossBeyondLimit : AllReceived;
}
