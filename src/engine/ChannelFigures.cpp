/*
 * Copies a channel's status into the figures record, leaving some optional fields empty where the
 * payload or the status has no basis for a value, so that none of them shows a made-up zero.
 */
#include "ChannelFigures.h"

ChannelFigures FiguresOfStatus(int channel, const ChannelStatus& status)
{
    ChannelFigures figures;
    figures.Channel = channel;
    figures.State = status.State;
    figures.WithLoss = status.WithLoss;
    figures.WithErrors = status.WithErrors;
    figures.Group = status.Group;
    figures.Source = status.Source;
    figures.Port = status.Port;
    figures.Interface = status.InterfaceName;
    figures.InterfaceIndex = status.InterfaceIndex;
    figures.Held = status.HeldByKernel;
    figures.Datagrams = status.Datagrams;
    figures.Rate = status.Rate;
    figures.Payload = status.Payload;
    figures.Received = status.Received;
    // Without sequence numbers a gap can't be seen, so the field stays empty; a 0 would claim that
    // nothing was lost.
    if (HasSequenceNumbers(status.Payload))
        figures.LostInNetwork = status.LostInNetwork;
    figures.LostByHost = status.LostByHost;
    figures.LossEstimated = status.LossEstimated;
    figures.DroppedByHost = status.Dropped;
    figures.SocketDrops = status.SocketDrops;
    figures.OtherSenders = status.OtherSenders;
    figures.OutOfOrder = status.OutOfOrder;
    figures.Late = status.Late;
    figures.Duplicates = status.Duplicates;
    figures.Restarts = status.Restarts;
    figures.MostStreams = status.MostStreams;
    // Both stay empty for a payload without MPEG-TS, so a reader must test them before use.
    if (CarriesTs(status.Payload)) {
        figures.Indicators = status.Indicators;
        figures.Mdi = status.Mdi;
    }
    figures.UnexplainedContinuityErrors = status.UnexplainedContinuityErrors;
    figures.LastAlarm = status.LastAlarm;
    figures.Services = status.Services;
    figures.DroppedByHostIsBound = status.DroppedByHostIsBound;
    figures.LongestGapNs = status.LongestGapNs;
    // The status keeps a flag beside the number; here the two become one optional, empty when the
    // flag is off.
    if (status.HasJitter)
        figures.JitterSeconds = status.JitterSeconds;
    return figures;
}
