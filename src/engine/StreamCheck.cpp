/*
 * Counts loss in one channel's datagrams, after first finding out what they carry. While the
 * payload is Recognising, each datagram is parsed on its own and already fed to the RTP and TS
 * checkers it fits, until a run of alike datagrams or the datagram limit settles the payload,
 * which then stays. From there on a datagram is checked only as that payload, and one that does
 * not fit it raises Unfit. CountsOf reads the running totals and changes nothing, while TakeLoss
 * hands over the pending gap and clears it.
 */
#include "engine/StreamCheck.h"

#include "engine/RtpHeader.h"

#include <optional>

namespace {

struct ReadDatagram {
    DatagramKind Kind = DatagramKind::Other;
    std::optional<RtpHeader> Header;
    std::span<const uint8_t> Packets; // the TS packets, for the MPEG-TS kinds
};

// The RTP header is tried first, so TS packets behind one are looked for at the payload offset;
// the whole datagram is tested as TS only when no header parses. Packets stays empty for Other.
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

// Checks the datagram as what it looks like, and decides the payload once enough
// alike datagrams have come.
void recognise(StreamCheck& check, std::span<const uint8_t> datagram)
{
    const ReadDatagram read = readDatagram(datagram);
    if (read.Header)
        UpdateRtpStreams(check.Rtp, read.Header->Ssrc, read.Header->Sequence, read.Header->Timestamp, 0);
    if (read.Kind == DatagramKind::MpegTs || read.Kind == DatagramKind::MpegTsOverRtp)
        CheckTsPackets(check.Ts, read.Packets);

    const uint32_t ssrc = read.Header ? read.Header->Ssrc : 0;
    const uint8_t payloadType = read.Header ? read.Header->PayloadType : 0;
    // Without a header both values are 0, so such runs hang on the kind alone. The first datagram,
    // or a change of kind, SSRC or payload type, starts a run of 1.
    const bool alike = check.RunLength > 0 && read.Kind == check.RunKind && ssrc == check.RunSsrc
        && payloadType == check.RunPayloadType;
    check.RunLength = alike ? check.RunLength + 1 : 1;
    check.RunKind = read.Kind;
    check.RunSsrc = ssrc;
    check.RunPayloadType = payloadType;

    // The run is tested before the limit, so datagrams 61 to 64 being alike still decide the
    // payload on the 64th. CheckDatagram has already counted this datagram, so the 64th without
    // such a run ends recognition.
    if (check.RunLength >= StreamCheck::DatagramsToRecognise)
        check.Payload = payloadOf(read.Kind);
    else if (check.Datagrams >= StreamCheck::MostDatagramsToRecognise)
        check.Payload = StreamPayload::NoSequenceNumbers;
}

void checkRtp(StreamCheck& check, std::span<const uint8_t> datagram)
{
    const std::optional<RtpHeader> header = ParseRtpHeader(datagram);
    // With no header there is no sequence number to take, so the tracker stays as it was.
    if (!header) {
        ++check.Unfit;
        return;
    }
    // The sequence number is taken before the contents are looked at: a datagram whose payload is
    // not TS shaped counts as unfit, yet not as lost.
    UpdateRtpStreams(check.Rtp, header->Ssrc, header->Sequence, header->Timestamp, 0);
    if (check.Payload != StreamPayload::MpegTsOverRtp)
        return;
    const std::span<const uint8_t> packets = datagram.subspan(header->PayloadOffset, header->PayloadSize);
    if (HasTsPacketShape(packets))
        CheckTsPackets(check.Ts, packets);
    else
        ++check.Unfit;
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

bool HasSequenceNumbers(StreamPayload payload)
{
    return IsRtpPayload(payload) || payload == StreamPayload::MpegTs;
}

void CheckDatagram(StreamCheck& check, std::span<const uint8_t> datagram, int64_t)
{
    ++check.Datagrams;
    switch (check.Payload) {
    case StreamPayload::Recognising:
        recognise(check, datagram);
        break;
    case StreamPayload::Rtp:
    case StreamPayload::MpegTsOverRtp:
        checkRtp(check, datagram);
        break;
    case StreamPayload::MpegTs:
        if (HasTsPacketShape(datagram))
            CheckTsPackets(check.Ts, datagram);
        else
            ++check.Unfit;
        break;
    case StreamPayload::NoSequenceNumbers:
        break;
    }
}

StreamCounts CountsOf(const StreamCheck& check)
{
    StreamCounts counts;
    counts.Payload = check.Payload;
    counts.Datagrams = check.Datagrams;
    counts.Unfit = check.Unfit;
    // Recognition may have fed both checkers, so only figures that belong to the settled payload
    // are copied and the rest stay 0. MPEG-TS over RTP takes its loss from the RTP sequence here
    // and its continuity and sync-byte errors from the TS check below.
    if (IsRtpPayload(check.Payload)) {
        counts.LostInNetwork = RtpLost(check.Rtp.Sequence);
        counts.OutOfOrder = check.Rtp.Sequence.OutOfOrder;
        counts.Duplicates = check.Rtp.Sequence.Duplicates;
        counts.Restarts = check.Rtp.Sequence.Restarts;
    } else if (check.Payload == StreamPayload::MpegTs) {
        counts.LostInNetwork = check.Ts.LostPackets;
    }
    if (carriesTs(check.Payload)) {
        counts.ContinuityErrors = check.Ts.ContinuityErrors;
        counts.SyncByteErrors = check.Ts.SyncByteErrors;
    }
    return counts;
}

StreamLoss TakeLoss(StreamCheck& check)
{
    StreamLoss loss;
    loss.Payload = check.Payload;
    if (check.Payload == StreamPayload::Recognising)
        return loss; // kept for when the payload is known
    if (IsRtpPayload(check.Payload)) {
        loss.Rtp = check.Rtp.Sequence.Pending;
        loss.Count = loss.Rtp.Count;
    } else if (check.Payload == StreamPayload::MpegTs) {
        loss.Ts = check.Ts.Pending;
        loss.Count = loss.Ts.Count;
    }
    // Both gaps are cleared whichever was handed over, so for MPEG-TS over RTP the TS gap is
    // dropped and the loss is told once, in datagrams.
    check.Rtp.Sequence.Pending = {};
    check.Ts.Pending = {};
    return loss;
}

bool IsRtpPayload(StreamPayload payload)
{
    return payload == StreamPayload::Rtp || payload == StreamPayload::MpegTsOverRtp;
}

void NoteHostDrops(StreamCheck& check, uint64_t datagrams)
{
    // The number is added to a total, so a caller must pass only the drops since its last call.
    check.SocketDrops += datagrams;
}

void SettleStream(StreamCheck&, int64_t, bool) { }
