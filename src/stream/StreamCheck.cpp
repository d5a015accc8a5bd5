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

bool carriesTs(StreamPayload payload)
{
    return payload == StreamPayload::MpegTs || payload == StreamPayload::MpegTsOverRtp;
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

// The datagram's packet headers, unless none of them advances a counter: then a
// repeat could not be told from the next datagram.
std::optional<StreamCheck::TsSignature> signatureOf(std::span<const uint8_t> packets)
{
    StreamCheck::TsSignature signature;
    bool counts = false;
    for (size_t at = 0; at < packets.size(); at += TsPacketSize) {
        const uint8_t* packet = packets.data() + at;
        const auto pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
        counts = counts || (pid != TsNullPid && (packet[3] & 0x10));
        signature.Headers[signature.Packets++]
            = uint32_t{packet[0]} << 24 | uint32_t{packet[1]} << 16 | uint32_t{packet[2]} << 8 | packet[3];
    }
    if (!counts)
        return std::nullopt;
    return signature;
}

// Bare MPEG-TS has no sequence number: a datagram repeated whole is known by its
// packets' headers matching one of the last few.
bool isRepeatedTs(StreamCheck& check, std::span<const uint8_t> packets)
{
    const std::optional<StreamCheck::TsSignature> signature = signatureOf(packets);
    if (!signature)
        return false;
    if (std::find(check.RecentTs.begin(), check.RecentTs.end(), *signature) != check.RecentTs.end())
        return true;
    check.RecentTs[check.NextRecentTs] = *signature;
    check.NextRecentTs = static_cast<uint8_t>((check.NextRecentTs + 1) % check.RecentTs.size());
    return false;
}

void checkBareTs(StreamCheck& check, std::span<const uint8_t> packets)
{
    if (isRepeatedTs(check, packets)) {
        ++check.TsDuplicates;
        return;
    }
    const uint64_t byHostBefore = check.Ts.LostByHost;
    CheckTsPackets(check.Ts, packets, check.SocketDrops);
    // As many datagrams as it takes to hold the packets, at this datagram's size.
    check.TsDroppedByHost += divideRoundingUp(check.Ts.LostByHost - byHostBefore, packets.size() / TsPacketSize);
}

// The RTP sequence first; continuity errors where it shows nothing missing were lost
// before the RTP encapsulation, which datagram loss does not explain.
void checkRtp(
    StreamCheck& check, const RtpHeader& header, std::span<const uint8_t> packets, bool tsPackets, int64_t arrivalNs)
{
    const RtpStep step
        = UpdateRtpStreams(check.Rtp, header.Ssrc, {header.Sequence, header.Timestamp, arrivalNs, check.SocketDrops});
    if (!tsPackets || step == RtpStep::Duplicate)
        return;
    const uint64_t errorsBefore = check.Ts.ContinuityErrors;
    CheckTsPackets(check.Ts, packets, check.SocketDrops);
    if (step == RtpStep::Next)
        check.UnexplainedContinuityErrors += check.Ts.ContinuityErrors - errorsBefore;
}

// Checks the datagram as what it looks like, and decides the payload once enough
// alike datagrams have come.
void recognise(StreamCheck& check, std::span<const uint8_t> datagram, int64_t arrivalNs)
{
    const ReadDatagram read = readDatagram(datagram);
    if (read.Header)
        checkRtp(check, *read.Header, read.Packets, read.Kind == DatagramKind::MpegTsOverRtp, arrivalNs);
    else if (read.Kind == DatagramKind::MpegTs)
        checkBareTs(check, read.Packets);

    const uint8_t payloadType = read.Header ? read.Header->PayloadType : 0;
    const bool alike = check.RunLength > 0 && read.Kind == check.RunKind && payloadType == check.RunPayloadType;
    check.RunLength = alike ? check.RunLength + 1 : 1;
    check.RunKind = read.Kind;
    check.RunPayloadType = payloadType;

    if (check.RunLength >= StreamCheck::DatagramsToRecognise)
        check.Payload = payloadOf(read.Kind);
    else if (check.Datagrams >= StreamCheck::MostDatagramsToRecognise)
        check.Payload = StreamPayload::NoSequenceNumbers;
}

void checkRecognised(StreamCheck& check, std::span<const uint8_t> datagram, int64_t arrivalNs)
{
    switch (check.Payload) {
    case StreamPayload::Rtp:
    case StreamPayload::MpegTsOverRtp: {
        const std::optional<RtpHeader> header = ParseRtpHeader(datagram);
        if (!header) {
            ++check.Unfit;
            return;
        }
        const std::span<const uint8_t> packets = datagram.subspan(header->PayloadOffset, header->PayloadSize);
        const bool tsPackets = check.Payload == StreamPayload::MpegTsOverRtp && HasTsPacketShape(packets);
        if (check.Payload == StreamPayload::MpegTsOverRtp && !tsPackets)
            ++check.Unfit;
        checkRtp(check, *header, packets, tsPackets, arrivalNs);
        break;
    }
    case StreamPayload::MpegTs:
        if (HasTsPacketShape(datagram))
            checkBareTs(check, datagram);
        else
            ++check.Unfit;
        break;
    case StreamPayload::Recognising:
    case StreamPayload::NoSequenceNumbers:
        break;
    }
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
    if (check.Payload == StreamPayload::Recognising)
        recognise(check, datagram, arrivalNs);
    else
        checkRecognised(check, datagram, arrivalNs);
}

void NoteHostDrops(StreamCheck& check, uint64_t datagrams)
{
    check.SocketDrops += datagrams;
}

void SettleStream(StreamCheck& check, int64_t nowNs, bool over)
{
    SettleRtpStreams(check.Rtp, nowNs, over);
}

StreamCounts CountsOf(const StreamCheck& check)
{
    StreamCounts counts;
    counts.Payload = check.Payload;
    counts.Datagrams = check.Datagrams;
    counts.Unfit = check.Unfit;
    counts.SocketDrops = check.SocketDrops;
    // Without sequence numbers the socket's drops are all that can be said; while
    // recognising, not even that.
    if (check.Payload == StreamPayload::NoSequenceNumbers)
        counts.DroppedByHost = check.SocketDrops;
    counts.Outages = check.Outages;
    counts.LongestGapNs = check.LongestGapNs;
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
        counts.Streams = StreamsAtOnce(check.Rtp);
        if (const RtpSequence* current = CurrentSequence(check.Rtp); current && current->ClockRate > 0) {
            counts.HasJitter = true;
            counts.JitterSeconds = current->JitterSeconds;
        }
    } else if (check.Payload == StreamPayload::MpegTs) {
        counts.Received = check.Ts.Packets;
        counts.LostInNetwork = check.Ts.LostPackets;
        counts.LostByHost = check.Ts.LostByHost;
        counts.DroppedByHost = std::min(check.SocketDrops, check.TsDroppedByHost);
        counts.Duplicates = check.TsDuplicates;
    }
    if (carriesTs(check.Payload)) {
        counts.ContinuityErrors = check.Ts.ContinuityErrors;
        counts.UnexplainedContinuityErrors = check.UnexplainedContinuityErrors;
        counts.SyncByteErrors = check.Ts.SyncByteErrors;
    }
    return counts;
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
        loss.Ts = std::exchange(check.Ts.Pending, TsGap{});
        loss.Count = loss.Ts.Count;
    }
    return loss;
}
