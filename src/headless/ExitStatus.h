#pragma once

#include "engine/ChannelFigures.h"
#include "engine/PairFigures.h"

#include <cstdint>
#include <vector>

// The exit statuses of a headless run.
enum HeadlessStatus {
    AllReceived = 0, // every channel received and lost no more than allowed
    SetUpFailed = 1, // a channel could not be set up
    UsageError = 2,
    NothingReceived = 3, // a channel received nothing
    LossBeyondLimit = 4, // a channel lost more than allowed, in the network or by this host
    StreamBroken = 5, // asked for: a channel's stream was broken without loss
};

// A channel's loss in the stream's own unit (datagrams for the RTP kinds, TS
// packets for bare MPEG-TS), and what was expected in that unit; this host's drops
// are in both. Without sequence numbers the unit is the datagram: lost is what
// this host dropped of the channel, expected what came and what was dropped.
struct ChannelLoss {
    uint64_t Lost = 0;
    uint64_t Expected = 0;
};
ChannelLoss LossOf(const ChannelFigures& figures);

// Whether a channel's stream was broken without loss: restarts, several RTP streams
// at once, the MPEG-TS indicators that make a row "with errors" (sync losses,
// sync-byte, PAT, PMT, PID, transport or CRC errors, continuity errors no loss
// explains). PCR and PTS errors are timing, not breakage.
bool StreamWasBroken(const ChannelFigures& figures);

// How one channel of a run ended.
struct ChannelOutcome {
    bool SetUpFailed = false;
    ChannelFigures Figures;
};

// The run's exit status, the first that applies over every channel: SetUpFailed,
// then NothingReceived, then LossBeyondLimit (more than maxLossPercent of the
// expected lost; exactly the limit is not beyond it), then, with failOnErrors,
// StreamBroken, else AllReceived. The legs of a merged pair are judged for loss by
// the pair: what is lost after the merge, of the distinct datagrams expected; a
// leg's own loss alone is what the pair is for. A leg's breakage is its own.
HeadlessStatus JudgeRun(const std::vector<ChannelOutcome>& channels, double maxLossPercent,
    const std::vector<PairFigures>& pairs = {}, bool failOnErrors = false);
