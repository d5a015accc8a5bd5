#pragma once

#include "ChannelStatus.h"
#include "stream/StreamCheck.h"

#include <cstdint>
#include <optional>
#include <string>

// One channel's figures at one moment, as the headless face prints them and the
// metrics endpoint serves them, whichever face runs the channel. Loss is in the
// payload's unit: datagrams for the RTP kinds, TS packets for bare MPEG-TS.
struct ChannelFigures {
    int Channel = 0; // 1-based
    ChannelState State = ChannelState::Idle;
    bool WithLoss = false; // Receiving with loss: StateWord(State, WithLoss, WithErrors)
    bool WithErrors = false; // Receiving with errors
    std::string Group;
    std::string Source;
    std::optional<int> Port;
    std::string Interface; // empty when no interface has the index
    int InterfaceIndex = 0;
    std::optional<bool> Held;
    std::optional<StreamPayload> Payload; // empty until the worker's stream check says
    uint64_t Datagrams = 0;
    double Rate = 0;
    uint64_t Received = 0; // in the loss unit, taken in time, each once
    std::optional<uint64_t> LostInNetwork; // empty when the payload has no sequence numbers
    uint64_t LostByHost = 0; // in the loss unit
    bool LossEstimated = false;
    uint64_t DroppedByHost = 0; // the channel's own datagrams
    uint64_t SocketDrops = 0; // every sender's datagrams the socket dropped
    uint64_t OtherSenders = 0;
    uint64_t OutOfOrder = 0;
    uint64_t Late = 0;
    uint64_t Duplicates = 0;
    uint64_t Restarts = 0;
    uint32_t MostStreams = 0; // the most RTP streams at once seen since Join
    // Empty unless the payload carries MPEG-TS: TR 101 290's indicators, counts since Join.
    std::optional<TsIndicators> Indicators;
    uint64_t UnexplainedContinuityErrors = 0;
    TsAlarm LastAlarm;
    std::optional<MdiFigures> Mdi; // empty unless the payload carries MPEG-TS
    TsServices Services; // empty unless the payload carries MPEG-TS
    bool DroppedByHostIsBound = false; // DroppedByHost is a lower bound
    int64_t LongestGapNs = 0;
    std::optional<double> JitterSeconds; // empty without RTP or before its clock rate is known
};

// What a row's status shows of its channel, for a row that is not idle.
ChannelFigures FiguresOfStatus(int channel, const ChannelStatus& status);
