#pragma once

// The headless program's cost of channels sharing a port and of a pair merged,
// each against the same channels apart: the whole process's processor time per
// datagram its channels counted, and whether they counted every one.

#include "Joiner.h"

#include <string>

class NamespacePair;
class TwoLinks;

struct HeadlessLoad {
    double CpuUsPerDatagram; // all its threads, from the first datagram sent until the last is taken
    double CountedShare; // of the channel that counted least: what it counted over what was sent to it
    double DroppedByHost; // the channels' own datagrams this host dropped, in all
};

// Channels on the host of a namespace pair, all on one port or each on a port of
// its own, while the peer sends each its own RTP stream of 1,328-byte datagrams at
// perSecond for the span.
HeadlessLoad MeasureSharedPort(const std::string& program, const NamespacePair& link, int channels, int perSecond,
    bool onePort, Clock::duration span);

// One RTP stream sent twice, a leg out of each link at perSecond for the span,
// received on one port as a pair of a session description (a=group:DUP, merged)
// or as two single channels.
HeadlessLoad MeasurePair(
    const std::string& program, const TwoLinks& links, int perSecond, bool merged, Clock::duration span);
