#include "ChannelFigures.h"

std::optional<StreamCounts> StreamFiguresOf(const ChannelCounters& counters)
{
    return counters.Stream();
}

void AddCounts(ChannelFigures& figures, const ReceiveCounts& counts, const std::optional<StreamCounts>& stream)
{
    figures.Datagrams = counts.Datagrams;
    figures.DroppedByHost = counts.Dropped;
    figures.OtherSenders = counts.OtherSenders;
    if (!stream)
        return;
    figures.Payload = stream->Payload;
    if (HasSequenceNumbers(stream->Payload))
        figures.LostInNetwork = stream->LostInNetwork;
}
