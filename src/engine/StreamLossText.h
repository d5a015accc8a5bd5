#pragma once

#include "stream/StreamCheck.h"

#include <QString>

#include <vector>

// The event log's words for loss taken from a stream check:
// "lost 12 datagrams (RTP sequence 4711 to 4722)", "lost 1 datagram (RTP sequence 3
// to 3)", "lost about 120000 datagrams (...)" when the count is an estimate, and for
// bare MPEG-TS, whose counters tell only a lower bound, "lost at least 3 TS packets
// (PID 0x0100)", "lost at least 9 TS packets (PID 0x0100 and others)".
// Empty when loss.Count is 0.
QString StreamLossText(const StreamLoss& loss);
// "restart", "2 restarts"; empty when there was none.
QString RestartText(const StreamLoss& loss);
// "outage 812 ms", "2 outages, the longest 812 ms"; empty when there was none.
QString OutageText(const StreamLoss& loss);
// An outage's length in whole milliseconds, as the texts and events give it.
int64_t OutageMilliseconds(const StreamLoss& loss);
// "payload now RTP (was no sequence numbers)"; empty when it did not change.
QString PayloadChangeText(const StreamLoss& loss);

// One line of the event log taken from a stream check, with the part of the
// StreamLoss it tells (only the payload change, only the loss, only the restarts
// or only the outages).
struct StreamLossLine {
    StreamLoss Part;
    QString Text;
};
// The lines a merged StreamLoss makes: the payload change (first, as it tells the
// unit of what follows), the loss, the restarts, the outages, each only when there
// was one.
std::vector<StreamLossLine> StreamLossLines(const StreamLoss& loss);
