#include "StreamCheck.h"

#include "RtpHeader.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// A channel is flowing, and its spacing known, after this many datagrams.
constexpr uint64_t flowingAfter = 16;

uint64_t divideRoundingUp(uint64_t dividend, uint64_t divisor)
{
    return (dividend + divisor - 1) / divisor;
}

struct ReadDatagram {
    DatagramKind Kind = DatagramKind::Other;
    std::optional<RtpHeader> Header;
    std::span<const uint8_t> Packets; // the TS packets, for the MPEG-TS kinds
};

ReadDatagram readDatagram(std::span<const uint8_t> datagram)
{
    ReadDatagram read;
    read.Header = ParseRtpHeader(datagram);
    if (read.Header) {
        read.Packets = datagram.subspan(read.Header->PayloadOffset, read.Header->PayloadSize);
        read.Kind = IsTsPackets(read.Packets) ? DatagramKind::MpegTsOverRtp : DatagramKind::Rtp;
    } else if (IsTsPackets(datagram)) {
        read.Packets = datagram;
        read.Kind = DatagramKind::MpegTs;
    }
    return read;
}

StreamPayload payloadOf(DatagramKind kind)
{
    switch (kind) {
    case DatagramKind::Rtp:
        return StreamPayload::Rtp;
    case DatagramKind::MpegTsOverRtp:
        return StreamPayload::MpegTsOverRtp;
    case DatagramKind::MpegTs:
        return StreamPayload::MpegTs;
    case DatagramKind::Other:
        break;
    }
    return StreamPayload::NoSequenceNumbers;
}

void noteArrival(StreamCheck& check, int64_t arrivalNs)
{
    if (check.Datagrams > 1) {
        const int64_t gap = arrivalNs - check.LastArrivalNs;
        check.LongestGapNs = std::max(check.LongestGapNs, gap);
        const double outageAfter = std::max<double>(OutageSpacings * check.SpacingNs, OutageLeastNs);
        if (check.Datagrams > flowingAfter && static_cast<double>(gap) > outageAfter) {
            ++check.Outages;
            ++check.Pending.Outages;
            check.Pending.LongestOutageNs = std::max(check.Pending.LongestOutageNs, gap);
        } else {
            // A moving mean over the last sixteen or so.
            check.SpacingNs += (static_cast<double>(gap) - check.SpacingNs) / (check.Datagrams > flowingAfter ? 16 : 2);
        }
    }
    check.LastArrivalNs = arrivalNs;
}

// Whether the datagram's first packet with payload on a PID other than the null
// PID takes its PID's counter on; empty when it has none.
std::optional<bool> continuesCounter(const TsPids& pids, std::span<const uint8_t> packets)
{
    for (size_t at = 0; at + TsPacketSize <= packets.size(); at += TsPacketSize) {
        const uint8_t* packet = packets.data() + at;
        const TsPacketHead head = ReadTsHead(packet);
        if (!head.SyncByte || !head.HasPayload || head.Pid == TsNullPid)
            continue;
        const TsPid* entry = pids.Seen(head.Pid);
        return entry == nullptr || !entry->CounterKnown || head.Discontinuity
            || head.Counter == ((entry->Counter + 1) & 0x0F);
    }
    return std::nullopt;
}

// Bare MPEG-TS has no sequence number: a datagram repeated whole has the bytes of
// one that came shortly before, and its counters do not take the stream on. A
// stream whose payload never changes (a test pattern) comes round to the same bytes
// itself, once every PID's counter has come round: four datagrams on at the soonest,
// even when the ones between were lost, so a repeat is looked for only within
// RepeatWithinSpacings of the stream's usual spacing. A datagram of null packets
// only is never one.
bool isRepeatedTs(StreamCheck& check, std::span<const uint8_t> packets, int64_t arrivalNs)
{
    const std::optional<bool> continues = continuesCounter(check.Ts.Pids, packets);
    if (!continues)
        return false;
    const uint64_t hash = HashBytes(packets.data(), packets.size());
    const double within
        = std::min(StreamCheck::RepeatWithinSpacings * check.SpacingNs, static_cast<double>(StreamCheck::RecentForNs));
    if (!*continues)
        for (const StreamCheck::Recent& recent : check.RecentTs)
            if (recent.Hash == hash && recent.Size == packets.size()
                && static_cast<double>(arrivalNs - recent.ArrivalNs) <= within)
                return true;
    check.RecentTs[check.NextRecentTs] = {hash, packets.size(), arrivalNs};
    check.NextRecentTs = static_cast<uint8_t>((check.NextRecentTs + 1) % check.RecentTs.size());
    return false;
}

// TS packets lost or out of order so far, for the media loss rate: over RTP from
// the datagrams at this stream's packets a datagram.
uint64_t mediaLoss(const StreamCheck& check, bool overRtp)
{
    if (!overRtp)
        return check.Ts.Continuity.LostPackets + check.Ts.Continuity.LostByHost;
    const RtpCounts totals = TotalsOf(check.Rtp);
    return (totals.Lost + totals.LostByHost + totals.OutOfOrder) * check.TsPacketsPerDatagram;
}

void endMdiWindowIfDue(StreamCheck& check, int64_t arrivalNs, bool overRtp)
{
    if (MdiWindowDue(check.Ts.Mdi, arrivalNs))
        EndMdiWindow(check.Ts.Mdi, arrivalNs, mediaLoss(check, overRtp));
}

void checkBareTs(StreamCheck& check, std::span<const uint8_t> packets, int64_t arrivalNs)
{
    if (isRepeatedTs(check, packets, arrivalNs)) {
        ++check.TsDuplicates;
        return;
    }
    const uint64_t byHostBefore = check.Ts.Continuity.LostByHost;
    check.TsPacketsPerDatagram = static_cast<uint8_t>(packets.size() / TsPacketSize);
    check.UnexplainedContinuityErrors += ReadTsDatagram(check.Ts, packets, arrivalNs, check.SocketDrops, {});
    // As many datagrams as it takes to hold the packets, at this datagram's size.
    check.TsDroppedByHost
        += divideRoundingUp(check.Ts.Continuity.LostByHost - byHostBefore, check.TsPacketsPerDatagram);
    endMdiWindowIfDue(check, arrivalNs, false);
}

std::optional<uint16_t> settledBelow(const StreamCheck& check, uint32_t ssrc)
{
    const RtpSequence* sequence = CurrentSequence(check.Rtp);
    if (sequence == nullptr || sequence->Ssrc != ssrc)
        return std::nullopt;
    return static_cast<uint16_t>(sequence->Settled);
}

// The RTP sequence first; then the TS packets in sequence order, where continuity
// errors in a datagram that directly followed its predecessor were lost before the
// RTP encapsulation, which datagram loss does not explain.
void checkRtp(
    StreamCheck& check, const RtpHeader& header, std::span<const uint8_t> packets, bool tsPackets, int64_t arrivalNs)
{
    const RtpStep step
        = UpdateRtpStreams(check.Rtp, header.Ssrc, {header.Sequence, header.Timestamp, arrivalNs, check.SocketDrops});
    // A datagram of MPEG-TS over RTP without whole packets still takes its place in the order.
    if (!tsPackets && check.Payload != StreamPayload::MpegTsOverRtp)
        return;
    if (tsPackets)
        check.TsPacketsPerDatagram = static_cast<uint8_t>(packets.size() / TsPacketSize);
    else
        packets = {};
    const RtpPlace place{header.Ssrc, header.Sequence, step, settledBelow(check, header.Ssrc)};
    check.UnexplainedContinuityErrors
        += ReadInRtpOrder(check.TsOrder, check.Ts, place, packets, arrivalNs, check.SocketDrops);
    endMdiWindowIfDue(check, arrivalNs, true);
}

// Checks the datagram as what it looks like, and decides the payload once enough
// alike datagrams have come.
void recognise(StreamCheck& check, const ReadDatagram& read, int64_t arrivalNs)
{
    if (read.Header)
        checkRtp(check, *read.Header, read.Packets, read.Kind == DatagramKind::MpegTsOverRtp, arrivalNs);
    else if (read.Kind == DatagramKind::MpegTs)
        checkBareTs(check, read.Packets, arrivalNs);

    const uint8_t payloadType = read.Header ? read.Header->PayloadType : 0;
    const bool alike = check.RunLength > 0 && read.Kind == check.RunKind && payloadType == check.RunPayloadType;
    check.RunLength = alike ? check.RunLength + 1 : 1;
    check.RunKind = read.Kind;
    check.RunPayloadType = payloadType;

    if (check.RunLength >= StreamCheck::DatagramsToRecognise)
        check.Payload = payloadOf(read.Kind);
    else if (check.Datagrams >= StreamCheck::MostDatagramsToRecognise)
        check.Payload = StreamPayload::NoSequenceNumbers;
    if (check.Payload != StreamPayload::Recognising)
        check.RunLength = 0;
}

// Whether the datagram has the payload's shape, so that it is checked as one of
// it (a bad sync byte is the payload's error, not another payload).
bool fits(StreamPayload payload, const ReadDatagram& read, std::span<const uint8_t> datagram)
{
    switch (payload) {
    case StreamPayload::Rtp:
        return read.Kind == DatagramKind::Rtp;
    case StreamPayload::MpegTsOverRtp:
        return read.Header && HasTsPacketShape(read.Packets);
    case StreamPayload::MpegTs:
        return !read.Header && HasTsPacketShape(datagram);
    case StreamPayload::Recognising:
    case StreamPayload::NoSequenceNumbers:
        break;
    }
    return read.Kind == DatagramKind::Other;
}

void checkRecognised(StreamCheck& check, const ReadDatagram& read, std::span<const uint8_t> datagram, int64_t arrivalNs)
{
    switch (check.Payload) {
    case StreamPayload::Rtp:
    case StreamPayload::MpegTsOverRtp: {
        if (!read.Header) {
            ++check.Unfit;
            return;
        }
        const bool tsPackets = check.Payload == StreamPayload::MpegTsOverRtp && HasTsPacketShape(read.Packets);
        if (check.Payload == StreamPayload::MpegTsOverRtp && !tsPackets)
            ++check.Unfit;
        checkRtp(check, *read.Header, read.Packets, tsPackets, arrivalNs);
        break;
    }
    case StreamPayload::MpegTs:
        if (fits(check.Payload, read, datagram))
            checkBareTs(check, datagram, arrivalNs);
        else
            ++check.Unfit;
        break;
    case StreamPayload::Recognising:
    case StreamPayload::NoSequenceNumbers:
        break;
    }
}

// The counts that only grow, added up over the payloads a channel carried.
void addCounts(StreamCounts& into, const StreamCounts& more)
{
    into.Received += more.Received;
    into.LostInNetwork += more.LostInNetwork;
    into.LostByHost += more.LostByHost;
    into.LossEstimated = into.LossEstimated || more.LossEstimated;
    into.DroppedByHost += more.DroppedByHost;
    into.DroppedByHostIsBound = into.DroppedByHostIsBound || more.DroppedByHostIsBound;
    into.OutOfOrder += more.OutOfOrder;
    into.Late += more.Late;
    into.Duplicates += more.Duplicates;
    into.Restarts += more.Restarts;
    into.UnexplainedContinuityErrors += more.UnexplainedContinuityErrors;
    TsIndicators& indicators = into.Indicators;
    const TsIndicators& added = more.Indicators;
    indicators.SyncLosses += added.SyncLosses;
    indicators.SyncByteErrors += added.SyncByteErrors;
    indicators.PatErrors += added.PatErrors;
    indicators.ContinuityErrors += added.ContinuityErrors;
    indicators.PmtErrors += added.PmtErrors;
    indicators.PidErrors += added.PidErrors;
    indicators.TransportErrors += added.TransportErrors;
    indicators.CrcErrors += added.CrcErrors;
    indicators.PcrRepetitionErrors += added.PcrRepetitionErrors;
    indicators.PcrDiscontinuityErrors += added.PcrDiscontinuityErrors;
    indicators.PtsErrors += added.PtsErrors;
    into.Mdi.LargestDelayFactorMs = std::max(into.Mdi.LargestDelayFactorMs, more.Mdi.LargestDelayFactorMs);
    into.Mdi.LargestMediaLossRate = std::max(into.Mdi.LargestMediaLossRate, more.Mdi.LargestMediaLossRate);
}

// The counts of the current payload alone.
StreamCounts payloadCounts(const StreamCheck& check);

// What arrives has changed: what was counted so far is kept, and counting starts
// afresh for the new payload.
void changePayload(StreamCheck& check, StreamPayload payload)
{
    StreamCounts before = payloadCounts(check);
    addCounts(check.Before, before);
    if (!check.Pending.PayloadChanged)
        check.Pending.FormerPayload = check.Payload;
    check.Pending.PayloadChanged = true;
    // The restarts counted so far were taken; the new trackers count from none.
    check.RestartsTaken = 0;
    check.Payload = payload;
    check.Rtp = {};
    check.Ts = {};
    check.TsOrder = {};
    check.RecentTs = {};
    check.TsDuplicates = 0;
    check.OwnDrops = check.SharedDrops = check.TsDroppedByHost = 0;
    check.UnexplainedContinuityErrors = 0;
    check.RunLength = 0;
}

// A datagram that does not fit the payload: a run of them long enough is a new one.
bool changesPayload(StreamCheck& check, const ReadDatagram& read)
{
    const uint8_t payloadType = read.Header ? read.Header->PayloadType : 0;
    const bool alike = check.RunLength > 0 && read.Kind == check.RunKind && payloadType == check.RunPayloadType;
    check.RunLength = alike ? check.RunLength + 1 : 1;
    check.RunKind = read.Kind;
    check.RunPayloadType = payloadType;
    const int needed
        = read.Kind == DatagramKind::Other ? StreamCheck::MostDatagramsToRecognise : StreamCheck::DatagramsToRecognise;
    if (check.RunLength < needed)
        return false;
    changePayload(check, payloadOf(read.Kind));
    return true;
}

StreamCounts payloadCounts(const StreamCheck& check)
{
    StreamCounts counts;
    counts.Payload = check.Payload;
    counts.Unfit = 0;
    // Without sequence numbers the socket's drops are all that can be said; while
    // recognising, not even that.
    if (check.Payload == StreamPayload::NoSequenceNumbers)
        counts.DroppedByHost = check.OwnDrops + check.SharedDrops;
    if (IsRtpPayload(check.Payload)) {
        const RtpCounts totals = TotalsOf(check.Rtp);
        counts.Received = totals.Received;
        counts.LostInNetwork = totals.Lost;
        counts.LostByHost = totals.LostByHost;
        counts.DroppedByHost = totals.LostByHost;
        counts.LossEstimated = totals.Estimated;
        counts.OutOfOrder = totals.OutOfOrder;
        counts.Late = totals.Late;
        counts.Duplicates = totals.Duplicates;
        counts.Restarts = totals.Restarts;
    } else if (check.Payload == StreamPayload::MpegTs) {
        const TsContinuity& continuity = check.Ts.Continuity;
        counts.Received = check.Ts.Packets;
        counts.LostInNetwork = continuity.LostPackets;
        counts.LostByHost = continuity.LostByHost;
        counts.Duplicates = check.TsDuplicates;
        // While no one else's datagrams came, the socket dropped only the channel's.
        counts.DroppedByHostIsBound = check.SharedDrops != 0;
        counts.DroppedByHost = counts.DroppedByHostIsBound
            ? std::max(check.OwnDrops, std::min(check.OwnDrops + check.SharedDrops, check.TsDroppedByHost))
            : check.OwnDrops;
    }
    if (CarriesTs(check.Payload)) {
        counts.Indicators = IndicatorsOf(check.Ts);
        counts.UnexplainedContinuityErrors = check.UnexplainedContinuityErrors;
        counts.LastAlarm = AlarmOf(check.Ts);
        counts.Mdi = check.Ts.Mdi.Figures;
    }
    return counts;
}

} // namespace

const char* StreamPayloadName(StreamPayload payload)
{
    switch (payload) {
    case StreamPayload::Rtp:
        return "RTP";
    case StreamPayload::MpegTsOverRtp:
        return "MPEG-TS over RTP";
    case StreamPayload::MpegTs:
        return "MPEG-TS";
    case StreamPayload::Recognising:
    case StreamPayload::NoSequenceNumbers:
        break;
    }
    return "no sequence numbers";
}

bool CarriesTs(StreamPayload payload)
{
    return payload == StreamPayload::MpegTs || payload == StreamPayload::MpegTsOverRtp;
}

bool IsRtpPayload(StreamPayload payload)
{
    return payload == StreamPayload::Rtp || payload == StreamPayload::MpegTsOverRtp;
}

bool HasSequenceNumbers(StreamPayload payload)
{
    return IsRtpPayload(payload) || payload == StreamPayload::MpegTs;
}

void CheckDatagram(StreamCheck& check, std::span<const uint8_t> datagram, int64_t arrivalNs)
{
    ++check.Datagrams;
    noteArrival(check, arrivalNs);
    const ReadDatagram read = readDatagram(datagram);
    if (check.Payload == StreamPayload::Recognising) {
        recognise(check, read, arrivalNs);
        return;
    }
    if (fits(check.Payload, read, datagram))
        check.RunLength = 0;
    else if (!changesPayload(check, read)) {
        // A stray of another shape, or one of a run not yet long enough.
        if (!IsRtpPayload(check.Payload) || !read.Header)
            return void(++check.Unfit);
    }
    checkRecognised(check, read, datagram, arrivalNs);
}

void NoteHostDrops(StreamCheck& check, uint64_t datagrams)
{
    check.SocketDrops += datagrams;
    (check.OtherSenders == check.OtherSendersAtDrops ? check.OwnDrops : check.SharedDrops) += datagrams;
    check.OtherSendersAtDrops = check.OtherSenders;
}

void NoteOtherSenders(StreamCheck& check, uint64_t datagrams)
{
    check.OtherSenders += datagrams;
}

void SettleStream(StreamCheck& check, int64_t nowNs, bool over)
{
    SettleRtpStreams(check.Rtp, nowNs, over);
    if (check.Payload == StreamPayload::MpegTsOverRtp || check.Payload == StreamPayload::Recognising)
        check.UnexplainedContinuityErrors
            += ReleaseSettled(check.TsOrder, check.Ts, settledBelow(check, check.TsOrder.Ssrc), over);
}

StreamCounts CountsOf(const StreamCheck& check)
{
    StreamCounts counts = check.Before;
    const StreamCounts current = payloadCounts(check);
    addCounts(counts, current);
    counts.Payload = current.Payload;
    counts.LastAlarm = current.LastAlarm;
    const MdiFigures largest = counts.Mdi;
    counts.Mdi = current.Mdi;
    counts.Mdi.LargestDelayFactorMs = largest.LargestDelayFactorMs;
    counts.Mdi.LargestMediaLossRate = largest.LargestMediaLossRate;
    counts.Datagrams = check.Datagrams;
    counts.Unfit = check.Unfit;
    counts.SocketDrops = check.SocketDrops;
    counts.Outages = check.Outages;
    counts.LongestGapNs = check.LongestGapNs;
    if (IsRtpPayload(check.Payload)) {
        counts.Streams = StreamsAtOnce(check.Rtp);
        if (const RtpSequence* current = CurrentSequence(check.Rtp); current && current->ClockRate > 0) {
            counts.HasJitter = true;
            counts.JitterSeconds = current->JitterSeconds;
        }
    }
    return counts;
}

TsServices ServicesOf(const StreamCheck& check)
{
    if (!CarriesTs(check.Payload))
        return {};
    return ServicesOf(check.Ts);
}

StreamLoss TakeLoss(StreamCheck& check)
{
    StreamLoss loss = std::exchange(check.Pending, StreamLoss{});
    loss.Payload = check.Payload;
    if (check.Payload == StreamPayload::Recognising)
        return loss; // loss and restarts are kept for when the payload is known
    if (IsRtpPayload(check.Payload)) {
        loss.Rtp = TakeRtpGap(check.Rtp);
        loss.Count = loss.Rtp.Count;
        const uint64_t restarts = TotalsOf(check.Rtp).Restarts;
        loss.Restarts = restarts - check.RestartsTaken;
        check.RestartsTaken = restarts;
    } else if (check.Payload == StreamPayload::MpegTs) {
        loss.Ts = std::exchange(check.Ts.Continuity.Pending, TsGap{});
        loss.Count = loss.Ts.Count;
    }
    return loss;
}
