#pragma once

#include "ChannelCounters.h"
#include "ChannelStatus.h"
#include "StreamCheck.h"

#include <cstdint>
#include <optional>
#include <string>

// One channel's figures at one moment, as the headless face prints them and the
// metrics endpoint serves them, whichever face runs the channel.
struct ChannelFigures {
    int Channel = 0; // 1-based
    ChannelState State = ChannelState::Idle;
    bool WithLoss = false; // Receiving with loss: StateWord(State, WithLoss)
    std::string Group;
    std::string Source;
    std::optional<int> Port;
    std::string Interface; // empty when no interface has the index
    int InterfaceIndex = 0;
    std::optional<bool> Held;
    std::optional<StreamPayload> Payload; // empty until the worker's stream check says
    uint64_t Datagrams = 0;
    double Rate = 0;
    std::optional<uint64_t> LostInNetwork; // empty when the payload has no sequence numbers
    uint64_t DroppedByHost = 0;
    uint64_t OtherSenders = 0;
};

// What a row's status shows of its channel, for a row that is not idle.
ChannelFigures FiguresOfStatus(int channel, const ChannelStatus& status);

// Fills the figures that a worker's counters and stream check give, over what a
// status gave: they are read afresh.
void AddCounts(ChannelFigures& figures, const ReceiveCounts& counts, const std::optional<StreamCounts>& stream);
