#pragma once

#include "ChannelCounters.h"
#include "ReceiveQueue.h"
#include "host/MldMode.h"
#include "stream/StreamCheck.h"

#include <cstdint>
#include <optional>
#include <string>

// What a row shows of its channel: the state word first, as a screen reader says it.
// Declared in the order of what the states mean, from nothing asked to given up:
// the monitor sorts by it.
enum class ChannelState {
    Idle, // no worker holds the row
    Joining, // the worker is setting up
    Joined, // the kernel holds the membership; no datagram from the source in the last 3 s
    Receiving, // datagrams from the channel's source arrive
    Lost, // the kernel no longer holds it
    Failed, // a set-up step failed and its box is open; Idle once it is closed
};

// "Idle", "Joining", "Joined", "Receiving", "Lost" or "Failed".
const char* StateWord(ChannelState state);
// The state word every view shows: for Receiving, "Receiving with loss" while loss
// was seen in the last LossShownForSeconds, else "Receiving with errors" while the
// payload showed errors that are not loss in that time; else StateWord. Both qualify
// Receiving rather than being states of their own, so lines still sort as Receiving.
const char* StateWord(ChannelState state, bool withLoss, bool withErrors = false);

// One row's channel as the kernel and the row's worker see it at one moment.
struct ChannelStatus {
    ChannelState State = ChannelState::Idle;
    std::string Source; // the channel as joined: addresses in their usual text form
    std::string Group;
    int Port = 0;
    int InterfaceIndex = 0; // the interface the membership is on; 0 while the kernel's pick is not known
    bool InterfaceChosenByKernel = false; // joined with IF-ID 0
    std::string InterfaceName; // empty when no interface has the index
    std::string FormerInterfaceName; // once no interface has the index: the name it had while there
    bool InterfaceUp = false;
    // MLDv1 is a warning on a channel that may still flow, not a lost one.
    MldMode Mld = MldMode::Auto;
    // Whether /proc/net/mcfilter6 lists (source, group) in INCLUDE mode on the
    // interface; empty when the kernel's tables cannot be read.
    std::optional<bool> HeldByKernel;
    // The kernel dropped the membership with the interface's IPv6 state; it stays
    // dropped until Leave.
    bool DroppedByKernel = false;
    uint64_t Datagrams = 0; // taken from the channel's source
    uint64_t Bytes = 0; // their payload
    uint64_t OtherSenders = 0; // datagrams taken from any other sender
    // The stream check's figures, as StreamCounts names them (TakeCounts fills them):
    // loss in the payload's unit (datagrams for the RTP kinds, TS packets for bare
    // MPEG-TS), 0 without sequence numbers.
    StreamPayload Payload = StreamPayload::Recognising;
    uint64_t Received = 0;
    uint64_t LostInNetwork = 0;
    uint64_t LostByHost = 0;
    bool LossEstimated = false;
    uint64_t Dropped = 0; // the channel's own datagrams this host dropped (DroppedByHost)
    uint64_t SocketDrops = 0; // every datagram the socket dropped, any sender's
    uint64_t OutOfOrder = 0;
    uint64_t Late = 0;
    uint64_t Duplicates = 0;
    uint64_t Restarts = 0;
    uint32_t Streams = 0;
    // The most RTP streams at once that any reading since the row's Join saw: a run
    // is judged by it, as Streams falls back once the others stop.
    uint32_t MostStreams = 0;
    // The MPEG-TS kinds' TR 101 290 indicators, alarm, MDI and services (0 and empty
    // for other payloads).
    TsIndicators Indicators;
    uint64_t UnexplainedContinuityErrors = 0;
    TsAlarm LastAlarm;
    MdiFigures Mdi;
    TsServices Services;
    // Bare MPEG-TS while other senders shared the socket: Dropped is a lower bound.
    bool DroppedByHostIsBound = false;
    uint64_t Unfit = 0;
    uint64_t Outages = 0;
    int64_t LongestGapNs = 0;
    bool HasJitter = false;
    double JitterSeconds = 0;
    // Receiving, and loss seen in the network or by this host in the last LossShownForSeconds.
    bool WithLoss = false;
    // Receiving, and errors that are not loss in the last LossShownForSeconds: a
    // restart, RTP streams at once, or an indicator (AlarmRose).
    bool WithErrors = false;
    // Receiving, and an indicator raised an alarm in the last LossShownForSeconds:
    // the sentence names LastAlarm.
    bool WithAlarm = false;
    std::optional<ReceiveQueue> Queue; // empty until the worker has joined
    double Rate = 0; // the channel's datagrams per second, over the last span of about a second
    std::string FailedCaption; // Failed: the caption of the open box
    std::string LastSender; // empty before the first datagram
    std::optional<double> SecondsSinceLast;

    bool operator==(const ChannelStatus&) const = default;
};

// How long a loss in the network or by this host keeps a row "Receiving with loss",
// and errors in the payload "Receiving with errors".
inline constexpr int LossShownForSeconds = 10;

// Takes a worker's figures into the status: the one place where they are copied;
// every face reads them from the status (or from ChannelFigures, made of it).
// MostStreams keeps the larger of the status's and the stream's.
void TakeCounts(
    ChannelStatus& status, const ReceiveCounts& counts, const StreamCounts& stream, const TsServices& services);

// Whether an indicator that breaks the stream rose between two readings (sync
// losses, sync-byte, PAT, PMT, PID, transport or CRC errors, continuity errors no
// loss explains), or the last alarm is still on. PCR and PTS errors, and continuity
// errors a loss explains, do not count.
bool AlarmRose(const ChannelStatus& before, const ChannelStatus& now);
// Whether the payload showed errors that are not loss between two readings: a
// restart, more than one RTP stream at once now, or AlarmRose.
bool ErrorsRose(const ChannelStatus& before, const ChannelStatus& now);
// Whether loss in the network or by this host rose between two readings (not
// another sender's datagrams the socket dropped).
bool LossRose(const ChannelStatus& before, const ChannelStatus& now);

// A rate in datagrams per second as every view writes it: whole numbers from 10/s
// up and for 0, one decimal below ("250", "2.5", "0"), always with a full stop.
std::string RateText(double rate);

// One sentence for a screen reader and a tooltip, beginning with the state word:
// the channel, its interface, whether the kernel holds it, its payload and its
// figures: "Receiving with loss: (2001:db8::5, ff3e::1) port 5000 on eth0 (2), held
// by the kernel; MPEG-TS over RTP; 199995 datagrams, 49980/s, 5 lost in the
// network, 0 dropped by this host; last from 2001:db8::5 0.0 s ago." Loss of bare
// MPEG-TS is a lower bound ("at least 21 TS packets"), an estimated one "about N",
// and so are this host's drops when other senders shared the socket ("at least 3
// dropped by this host"); errors that are not loss are named ("2 restarts", "2 RTP
// streams at once", "1 PAT error"), and while WithAlarm the last alarm ("the last
// error: PAT missing for 1.5 s").
std::string DescribeStatus(const ChannelStatus& status);
