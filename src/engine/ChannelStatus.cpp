/*
 * Turns a channel's status into English and decides whether its figures got worse between two
 * reads. TakeCounts copies the worker's counts into a new status; LossRose, ErrorsRose and
 * AlarmRose then compare it with the previous one, so they must run after TakeCounts and before
 * the old status is replaced. DescribeStatus builds the full sentence from the helpers above it,
 * which bring their own separators: a changed fragment has to keep its leading or trailing comma.
 */
#include "ChannelStatus.h"

#include <algorithm>
#include <charconv>

namespace {

// Always with a full stop, whatever the user's locale: the sentence is English.
std::string printed(double value, int decimals)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    return std::string(text, end);
}

// Reads like "eth0 (2), picked by the kernel, which is down". Index 0 here means that no actual
// interface was found, so there is no name or link state to tell.
std::string interfaceText(const ChannelStatus& status)
{
    const std::string index = std::to_string(status.InterfaceIndex);
    if (status.InterfaceIndex == 0)
        return "the interface the kernel picks (0), not found in its tables";
    const std::string picked = status.InterfaceChosenByKernel ? ", picked by the kernel" : "";
    // An empty name with a nonzero index means the link was not found in the last read; the former
    // name, if one was ever seen, still tells the user which interface it was.
    if (status.InterfaceName.empty()) {
        const std::string name = status.FormerInterfaceName.empty() ? "interface" : status.FormerInterfaceName;
        return name + " (" + index + ")" + picked + ", which is gone";
    }
    std::string text = status.InterfaceName + " (" + index + ")" + picked;
    if (!status.InterfaceUp)
        text += ", which is down";
    return text;
}

std::string heldText(const ChannelStatus& status)
{
    // HeldByKernel has three states: without a value the tables gave no answer, which must not be
    // read as "not held". This test also guards the dereference below.
    if (!status.HeldByKernel)
        return "the kernel's membership tables cannot be read";
    if (status.DroppedByKernel)
        return "not held by the kernel, which dropped the membership for good; Leave, then Join to join it again";
    return *status.HeldByKernel ? "held by the kernel" : "not held by the kernel";
}

// "1 datagram", "2 datagrams": the figures read the way they are said.
std::string counted(uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Loss is claimed only for a payload with sequence numbers, in its own units; bare
// MPEG-TS tells only a lower bound (a whole run of counters can go missing), and
// an outage longer than the RTP sequence space only an estimate.
std::string lostText(const ChannelStatus& status)
{
    if (!HasSequenceNumbers(status.Payload))
        return {};
    const std::string count = std::to_string(status.LostInNetwork);
    // Tested before the MPEG-TS case, so an estimate is never worded as a lower bound. The text
    // ends in a comma and a space because figuresText puts the host's drops right after it.
    if (status.LossEstimated)
        return "about " + count + " lost in the network, ";
    // A lower bound of none is none.
    if (status.Payload == StreamPayload::MpegTs && status.LostInNetwork != 0)
        return "at least " + counted(status.LostInNetwork, "TS packet", "TS packets") + " lost in the network, ";
    return count + " lost in the network, ";
}

// What the payload showed besides loss, each only once seen.
std::string streamText(const ChannelStatus& status)
{
    std::string text;
    // The count only decides whether the words are added; they are built by the caller either way.
    // Each addition starts with its own comma, so the result can be empty or follow any figure.
    const auto add = [&text](uint64_t count, const std::string& words) {
        if (count != 0)
            text += ", " + words;
    };
    add(status.OutOfOrder, std::to_string(status.OutOfOrder) + " out of order");
    add(status.Late, std::to_string(status.Late) + " late");
    add(status.Duplicates, counted(status.Duplicates, "duplicate", "duplicates"));
    add(status.Restarts, counted(status.Restarts, "restart", "restarts"));
    // The comparison becomes 1 or 0, so a single stream is not mentioned, while two give "2 RTP
    // streams at once".
    add(status.Streams > 1, std::to_string(status.Streams) + " RTP streams at once");
    add(status.UnexplainedContinuityErrors,
        counted(status.UnexplainedContinuityErrors, "continuity error", "continuity errors") + " without loss");
    const TsIndicators& ts = status.Indicators;
    add(ts.SyncLosses, counted(ts.SyncLosses, "sync loss", "sync losses"));
    add(ts.SyncByteErrors, counted(ts.SyncByteErrors, "sync-byte error", "sync-byte errors"));
    add(ts.PatErrors, counted(ts.PatErrors, "PAT error", "PAT errors"));
    add(ts.PmtErrors, counted(ts.PmtErrors, "PMT error", "PMT errors"));
    add(ts.PidErrors, counted(ts.PidErrors, "PID error", "PID errors"));
    add(ts.TransportErrors, counted(ts.TransportErrors, "transport error", "transport errors"));
    add(ts.CrcErrors, counted(ts.CrcErrors, "CRC error", "CRC errors"));
    add(ts.PcrRepetitionErrors, counted(ts.PcrRepetitionErrors, "PCR repetition error", "PCR repetition errors"));
    add(ts.PcrDiscontinuityErrors,
        counted(ts.PcrDiscontinuityErrors, "PCR discontinuity error", "PCR discontinuity errors"));
    add(ts.PtsErrors, counted(ts.PtsErrors, "PTS error", "PTS errors"));
    // Adding half a millisecond before the division rounds to the nearest one: 1,499,999 ns gives
    // 1 ms and 1,500,000 ns gives 2 ms.
    add(status.Outages,
        counted(status.Outages, "outage", "outages") + ", the longest gap "
            + std::to_string((status.LongestGapNs + 500'000) / 1'000'000) + " ms");
    return text;
}

std::string figuresText(const ChannelStatus& status)
{
    // Before the first datagram nothing is known of the payload.
    std::string text = status.Datagrams == 0 && status.Payload == StreamPayload::Recognising
        ? std::string()
        : std::string(StreamPayloadName(status.Payload)) + "; ";
    // Drops are a lower bound only when flagged so, and "at least 0" is avoided. With 3 drops for
    // the channel and 10 on the socket it reads "3 dropped by this host (10 of every sender's)".
    text += counted(status.Datagrams, "datagram", "datagrams") + ", " + RateText(status.Rate) + "/s, "
        + lostText(status) + (status.DroppedByHostIsBound && status.Dropped != 0 ? "at least " : "")
        + std::to_string(status.Dropped) + " dropped by this host";
    // Another sender's flood fills the same queue; it is not the channel's loss.
    if (status.SocketDrops > status.Dropped)
        text += " (" + std::to_string(status.SocketDrops) + " of every sender's)";
    text += streamText(status);
    if (status.OtherSenders != 0)
        text += ", " + std::to_string(status.OtherSenders) + " from other senders";
    // LastAlarm by itself does not say how old it is; WithAlarm, which ChannelRow sets only while
    // receiving and for a limited time after an alarm, keeps an old error out of the sentence.
    if (status.WithAlarm && status.LastAlarm.What != TsAlarm::None)
        text += "; the last error: " + TsAlarmText(status.LastAlarm);
    // TakeCounts sets neither of these two; ChannelRow fills both once a sender is known. The test
    // must precede the dereference of SecondsSinceLast below.
    if (status.LastSender.empty() || !status.SecondsSinceLast)
        return text + "; no datagram yet";
    return text + "; last from " + status.LastSender + " " + printed(*status.SecondsSinceLast, 1) + " s ago";
}

} // namespace

std::string RateText(double rate)
{
    // Slow rates keep one decimal: 9.5 stays "9.5", 250.4 becomes "250" and zero is plain "0". The
    // choice is made before rounding, so 9.96 prints as "10.0".
    return printed(rate, rate >= 10 || rate == 0 ? 0 : 1);
}

const char* StateWord(ChannelState state)
{
    switch (state) {
    case ChannelState::Idle:
        return "Idle";
    case ChannelState::Joining:
        return "Joining";
    case ChannelState::Joined:
        return "Joined";
    case ChannelState::Receiving:
        return "Receiving";
    case ChannelState::Lost:
        return "Lost";
    case ChannelState::Failed:
        return "Failed";
    }
    // Reached only by a value that none of the cases names.
    return "Idle";
}

const char* StateWord(ChannelState state, bool withLoss, bool withErrors)
{
    // Loss outranks errors when both are set, and in any state but Receiving both flags are
    // ignored.
    if (state == ChannelState::Receiving && withLoss)
        return "Receiving with loss";
    if (state == ChannelState::Receiving && withErrors)
        return "Receiving with errors";
    return StateWord(state);
}

// Overwrites the counted figures and leaves state, rate, last sender and interface to the caller.
void TakeCounts(
    ChannelStatus& status, const ReceiveCounts& counts, const StreamCounts& stream, const TsServices& services)
{
    status.Datagrams = counts.Datagrams;
    status.Bytes = counts.Bytes;
    status.OtherSenders = counts.OtherSenders;
    status.Payload = stream.Payload;
    status.Received = stream.Received;
    status.LostInNetwork = stream.LostInNetwork;
    status.LostByHost = stream.LostByHost;
    status.LossEstimated = stream.LossEstimated;
    status.Dropped = stream.DroppedByHost;
    status.SocketDrops = stream.SocketDrops;
    status.OutOfOrder = stream.OutOfOrder;
    status.Late = stream.Late;
    status.Duplicates = stream.Duplicates;
    status.Restarts = stream.Restarts;
    status.Streams = stream.Streams;
    // A running maximum over the value already in the status, so the caller must carry the old one
    // over first, as ChannelRow::read does. Carried over as 3 with one stream now, it stays 3; in
    // a fresh status the peak would be forgotten at every read.
    status.MostStreams = std::max(status.MostStreams, stream.Streams);
    status.Indicators = stream.Indicators;
    status.UnexplainedContinuityErrors = stream.UnexplainedContinuityErrors;
    status.LastAlarm = stream.LastAlarm;
    status.Mdi = stream.Mdi;
    status.Services = services;
    status.DroppedByHostIsBound = stream.DroppedByHostIsBound;
    status.Unfit = stream.Unfit;
    status.Outages = stream.Outages;
    status.LongestGapNs = stream.LongestGapNs;
    status.HasJitter = stream.HasJitter;
    status.JitterSeconds = stream.JitterSeconds;
}

bool LossRose(const ChannelStatus& before, const ChannelStatus& now)
{
    // The counts are running totals, so only a rise is news; a count that falls, as after a new
    // start, is no loss.
    return now.LostInNetwork > before.LostInNetwork || now.LostByHost > before.LostByHost
        || now.Dropped > before.Dropped;
}

bool AlarmRose(const ChannelStatus& before, const ChannelStatus& now)
{
    const TsIndicators& was = before.Indicators;
    const TsIndicators& is = now.Indicators;
    // An ongoing alarm makes this true at each read even when no count moves, which keeps renewing
    // the time ChannelRow measures WithAlarm from. The PCR and PTS counts are not compared here.
    return is.SyncLosses > was.SyncLosses || is.SyncByteErrors > was.SyncByteErrors || is.PatErrors > was.PatErrors
        || is.PmtErrors > was.PmtErrors || is.PidErrors > was.PidErrors
        || now.UnexplainedContinuityErrors > before.UnexplainedContinuityErrors
        || is.TransportErrors > was.TransportErrors || is.CrcErrors > was.CrcErrors || now.LastAlarm.Ongoing;
}

bool ErrorsRose(const ChannelStatus& before, const ChannelStatus& now)
{
    // More than one stream is a condition rather than a rise, so it holds for as long as the
    // streams overlap. Whatever counts as an alarm counts as an error too.
    return now.Restarts > before.Restarts || now.Streams > 1 || AlarmRose(before, now);
}

std::string DescribeStatus(const ChannelStatus& status)
{
    const std::string word = StateWord(status.State, status.WithLoss, status.WithErrors);
    // Idle, Joining and Failed return here, as they have no joined channel whose address,
    // interface or figures could be told; the other three share the long sentence below.
    switch (status.State) {
    case ChannelState::Idle:
        return word + ": no channel joined on this row.";
    case ChannelState::Joining:
        return word + ": resolving the channel, binding its port and joining it.";
    case ChannelState::Failed:
        return word + ": " + status.FailedCaption + "; the row is idle once the box is closed.";
    case ChannelState::Joined:
    case ChannelState::Receiving:
    case ChannelState::Lost:
        break;
    }
    std::string text = word + ": (" + status.Source + ", " + status.Group + ") port " + std::to_string(status.Port)
        + " on " + interfaceText(status) + ", " + heldText(status);
    if (status.Mld == MldMode::Mldv1Forced)
        text += "; MLDv1 is forced on this interface, so the routers are told an any-source join and the source "
                "filter is not announced";
    if (status.Mld == MldMode::Mldv1Querier)
        text += "; MLDv1: an MLDv1 querier on the link made the kernel fall back to MLDv1, so the routers are told "
                "an any-source join and the source filter is not announced";
    // The full stop is added only here, so the helpers' texts must not end in one.
    return text + "; " + figuresText(status) + ".";
}
