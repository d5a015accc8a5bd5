#include "ChannelFigures.h"

void AddCounts(ChannelFigures& figures, const ReceiveCounts& counts, const std::optional<StreamCounts>& stream)
{
    figures.Datagrams = counts.Datagrams;
    figures.DroppedByHost = counts.Dropped;
    figures.OtherSenders = counts.OtherSenders;
    figures.Payload.reset();
    figures.LostInNetwork.reset();
    if (!stream)
        return;
    figures.Payload = stream->Payload;
    if (HasSequenceNumbers(stream->Payload))
        figures.LostInNetwork = stream->LostInNetwork;
}

ChannelFigures FiguresOfStatus(int channel, const ChannelStatus& status)
{
    ChannelFigures figures;
    figures.Channel = channel;
    figures.State = status.State;
    figures.WithLoss = status.WithLoss;
    figures.Group = status.Group;
    figures.Source = status.Source;
    figures.Port = status.Port;
    figures.Interface = status.InterfaceName;
    figures.InterfaceIndex = status.InterfaceIndex;
    figures.Held = status.HeldByKernel;
    figures.Datagrams = status.Datagrams;
    figures.Rate = status.Rate;
    figures.Payload = status.Payload;
    if (HasSequenceNumbers(status.Payload))
        figures.LostInNetwork = status.LostInNetwork;
    figures.DroppedByHost = status.Dropped;
    figures.OtherSenders = status.OtherSenders;
    return figures;
}
