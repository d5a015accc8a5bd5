#pragma once

#include "TsPids.h"

#include <cstdint>

// TS packets found missing on one PID, merged with those before since the last take:
// Pid is the first PID that lost any, OtherPids says whether others did too.
struct TsGap {
    uint64_t Count = 0;
    uint16_t Pid = 0;
    bool OtherPids = false;
};

// The continuity counters of one transport stream (ISO/IEC 13818-1 2.4.3.3): the
// counter advances only on packets that carry payload; one repeat of a packet (the
// same counter and the same bytes) is a duplicate packet, not an error; a set
// discontinuity_indicator lets the count start again. The null PID is not judged;
// nor are damaged packets (without the sync byte, or with transport_error_indicator
// set), which take the count on only where their counter is the one due.
// A PID's first gap after this host's socket dropped datagrams is booked to the
// host, up to as many packets as the dropped datagrams can hold.
struct TsContinuity {
    uint64_t ContinuityErrors = 0; // each packet whose counter broke the rules
    uint64_t DuplicatePackets = 0;
    uint64_t LostPackets = 0; // missing counter steps, mod 16, at each error: the network's
    uint64_t LostByHost = 0; // the same, booked to this host's drops
    TsGap Pending; // missing since the last take
};

// What judging one packet found.
struct TsCounterStep {
    bool Error = false;
    uint8_t Missing = 0; // packets the counter skipped, the network's and the host's
};

// Judges one packet of the PID; socketDrops is the socket's drop count when its
// datagram was taken.
TsCounterStep JudgeContinuity(TsContinuity& continuity, TsPid& entry, const TsPacketHead& head, uint64_t socketDrops);
