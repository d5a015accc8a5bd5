#pragma once

#include "engine/StreamCheck.h"

#include <QString>

// The event log's words for loss taken from a stream check:
// "lost 12 datagrams (RTP sequence 4711 to 4722)",
// "lost 3 TS packets (PID 0x0100)", "lost 9 TS packets (PID 0x0100 and others)".
// Empty when loss.Count is 0.
QString StreamLossText(const StreamLoss& loss);
