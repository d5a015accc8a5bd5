#include "ChannelFigures.h"

std::optional<StreamCounts> StreamFiguresOf(const ChannelCounters& /*counters*/)
{
    // The receive loop does not run the stream check yet.
    return std::nullopt;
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
