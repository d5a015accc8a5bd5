#pragma once

// The peer's side of the headless figures: RTP streams of IPTV datagrams, each on
// a socket of its own connected to its channel, sent at a steady rate.

#include "Joiner.h"

#include "platform/UniqueDescriptor.h"

#include <cstdint>
#include <string>
#include <vector>

// One sending socket, connected to its channel, and the stream it carries; the
// two legs of a pair carry the same stream.
struct SenderLeg {
    UniqueDescriptor Socket;
    uint32_t Stream;
};

// The socket, connected to group:port; throws when it cannot be.
UniqueDescriptor ConnectedSender(UniqueDescriptor socket, const std::string& group, int port);

// Sends each leg's stream at perSecond for the span from the calling thread, what
// is due every tick in one call a leg, leg after leg, so the legs of a pair carry
// each datagram at nearly the same moment. Gives what the kernel took of each leg.
std::vector<long> SendLegs(const std::vector<SenderLeg>& legs, int perSecond, Clock::duration span);
