#pragma once

#include "RtpStreams.h"
#include "TsFigures.h"
#include "TsRtpOrder.h"
#include "TsStream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// What a channel's datagrams carry, recognised from its first datagrams.
enum class StreamPayload : uint8_t {
    Recognising, // too few consistent datagrams yet; no loss figure claimed
    Rtp,
    MpegTsOverRtp,
    MpegTs,
    NoSequenceNumbers,
};

// "RTP", "MPEG-TS over RTP", "MPEG-TS", "no sequence numbers" (also while recognising).
const char* StreamPayloadName(StreamPayload payload);
// Whether loss is reckoned for the payload, and in what: TS packets for MPEG-TS,
// datagrams for the RTP kinds.
bool HasSequenceNumbers(StreamPayload payload);
// Whether the payload carries RTP, so that jitter and restarts apply.
bool IsRtpPayload(StreamPayload payload);
// Whether the payload carries MPEG-TS, so that its indicators, delivery index and
// programs apply.
bool CarriesTs(StreamPayload payload);

// What one datagram looks like on its own, while the payload is being recognised.
enum class DatagramKind : uint8_t {
    Rtp, // a valid RTP header
    MpegTsOverRtp, // a valid RTP header before whole TS packets (payload type 33 or not)
    MpegTs, // whole TS packets, bare
    Other,
};

// What the stream check found since the last take, merged: loss (for the RTP kinds
// a datagram count with the first and last missing sequence numbers, for MPEG-TS a
// TS packet count with a PID), restarts and outages. Empty while recognising, but
// for outages, which any payload has.
struct StreamLoss {
    StreamPayload Payload = StreamPayload::Recognising;
    uint64_t Count = 0; // lost in the network, in the payload's unit
    RtpGap Rtp; // its Estimated: Count holds an outage longer than the sequence space
    TsGap Ts;
    uint64_t Restarts = 0;
    uint64_t Outages = 0;
    int64_t LongestOutageNs = 0;
    // What arrives changed shape since the last take: Payload is what it is now.
    bool PayloadChanged = false;
    StreamPayload FormerPayload = StreamPayload::Recognising;

    bool Empty() const { return Count == 0 && Restarts == 0 && Outages == 0 && !PayloadChanged; }
};
// The first datagram of a silence longer than this many times the channel's usual
// spacing, and at least OutageLeast, ends an outage.
inline constexpr int OutageSpacings = 10;
inline constexpr int64_t OutageLeastNs = 50'000'000;

// A channel's figures at one moment. Figures of checks the payload does not have
// are 0. Every count only grows within a Join.
struct StreamCounts {
    StreamPayload Payload = StreamPayload::Recognising;
    uint64_t Datagrams = 0; // every datagram checked
    // In the loss unit: datagrams for the RTP kinds, TS packets for bare MPEG-TS.
    uint64_t Received = 0; // taken in time, each once
    uint64_t LostInNetwork = 0; // missing past the reorder window, not this host's doing
    uint64_t LostByHost = 0; // missing because this host's socket dropped them
    bool LossEstimated = false; // an outage longer than the sequence space is in LostInNetwork
    // The channel's own datagrams this host dropped (from the sequence where the
    // payload has one, else every datagram the socket dropped).
    uint64_t DroppedByHost = 0;
    uint64_t SocketDrops = 0; // every datagram the socket dropped, any sender's
    uint64_t OutOfOrder = 0; // RTP kinds: came after a later one, within the reorder window
    uint64_t Late = 0; // RTP kinds: came after being counted lost
    uint64_t Duplicates = 0; // RTP kinds: a sequence number seen before; bare MPEG-TS: a datagram repeated whole
    uint64_t Restarts = 0; // RTP kinds: a new SSRC or a jump whose timestamp does not follow
    uint32_t Streams = 0; // RTP kinds: SSRCs interleaved within the last second (1 when one)
    // MPEG-TS kinds: TR 101 290's indicators; its continuity errors judged in RTP
    // sequence order over RTP.
    TsIndicators Indicators;
    uint64_t UnexplainedContinuityErrors = 0; // of those, where no loss of datagrams explains them
    TsAlarm LastAlarm; // the last indicator that makes a channel "Receiving with errors"
    MdiFigures Mdi;
    // Bare MPEG-TS, when other senders shared the socket while it dropped: DroppedByHost
    // is the lower bound the continuity counters give.
    bool DroppedByHostIsBound = false;
    uint64_t Unfit = 0; // datagrams of another shape than the payload's
    uint64_t Outages = 0;
    int64_t LongestGapNs = 0; // the longest silence between two datagrams
    bool HasJitter = false; // RTP kinds, once the clock rate is known
    double JitterSeconds = 0; // RFC 3550 A.8
};
// A channel's stream check: every datagram of the channel goes through
// CheckDatagram, in arrival order, on one thread (the worker's). No lock; work in
// proportion to the datagram, never reading past it; memory only as a stream's
// tables and PIDs first need it, and bounded.
//
// Recognition: the payload is decided by the first run of DatagramsToRecognise
// consecutive datagrams of one kind (and, for RTP, one payload type: a channel may
// carry several SSRCs); if none comes within the first MostDatagramsToRecognise, or
// the run is of Other, it is NoSequenceNumbers. Until then every datagram is already
// checked as its own kind, so loss from the first datagrams on is counted once the
// payload is known. Once known, the payload is recognised again when what arrives
// changes: DatagramsToRecognise consecutive datagrams of another kind (of Other,
// MostDatagramsToRecognise) make it theirs; counting goes on from what was counted
// before, so no count falls.
struct StreamCheck {
    static constexpr int DatagramsToRecognise = 4;
    static constexpr int MostDatagramsToRecognise = 64;
    // A bare MPEG-TS datagram whose bytes equal one of the last RecentDatagrams that
    // came within RepeatWithinSpacings of the usual spacing before it (and at most
    // RecentForNs), and whose counters do not take the stream on, is a duplicate.
    static constexpr size_t RecentDatagrams = 64;
    static constexpr double RepeatWithinSpacings = 2;
    static constexpr int64_t RecentForNs = 100'000'000;

    StreamPayload Payload = StreamPayload::Recognising;
    uint64_t Datagrams = 0;
    uint64_t Unfit = 0; // after recognition, of another shape than the payload's

    // The current run of alike datagrams: while recognising, and of datagrams that
    // do not fit the payload once it is known.
    DatagramKind RunKind = DatagramKind::Other;
    uint8_t RunPayloadType = 0;
    int RunLength = 0;

    // Silences between datagrams, any payload.
    int64_t LastArrivalNs = 0;
    double SpacingNs = 0; // a moving mean of the spacing outside outages
    int64_t LongestGapNs = 0;
    uint64_t Outages = 0;

    // Bare MPEG-TS datagrams repeated whole.
    struct Recent {
        uint64_t Hash = 0;
        size_t Size = 0;
        int64_t ArrivalNs = 0;
    };
    std::array<Recent, RecentDatagrams> RecentTs{};
    uint8_t NextRecentTs = 0;
    uint64_t TsDuplicates = 0;

    uint64_t SocketDrops = 0; // every datagram this host's socket dropped, any sender's
    uint64_t OtherSenders = 0;
    // Bare MPEG-TS: the socket's drops while no other sender's datagram came since the
    // drops before (the channel's own) and the others, with the datagrams the
    // continuity counters book to this host, a lower bound for those.
    uint64_t OtherSendersAtDrops = 0;
    uint64_t OwnDrops = 0;
    uint64_t SharedDrops = 0;
    uint64_t TsDroppedByHost = 0;

    uint64_t UnexplainedContinuityErrors = 0;
    uint64_t RestartsTaken = 0;
    uint8_t TsPacketsPerDatagram = TsMostPacketsPerDatagram; // the last datagram's, for the media loss rate

    RtpStreams Rtp;
    TsStream Ts;
    TsRtpOrder TsOrder;
    // Counts of the payloads the channel carried before the current one.
    StreamCounts Before;
    StreamLoss Pending; // restarts, outages and payload changes since the last take (loss is the trackers')
};

// Takes one datagram and the moment it arrived (nanoseconds on the kernel's
// receive clock).
void CheckDatagram(StreamCheck& check, std::span<const uint8_t> datagram, int64_t arrivalNs);
// This host's socket dropped datagrams (any sender's) before the next one: every
// tracker (each RTP SSRC, each TS PID) books the next gap it finds to this host,
// up to that many datagrams.
void NoteHostDrops(StreamCheck& check, uint64_t datagrams);
// Datagrams to the channel's port from anyone else (another sender, group or
// unicast), in the order they came among the channel's: while none come, the
// socket's drops are the channel's own.
void NoteOtherSenders(StreamCheck& check, uint64_t datagrams);
// The channel is over or has been quiet for a while (nowNs on the same clock as
// arrivals): datagrams still missing inside the reorder window are lost now, and
// an SSRC change no other SSRC followed is a restart.
void SettleStream(StreamCheck& check, int64_t nowNs, bool over);

StreamCounts CountsOf(const StreamCheck& check);
// The programs and streams the MPEG-TS kinds announce; empty for other payloads.
TsServices ServicesOf(const StreamCheck& check);

StreamLoss TakeLoss(StreamCheck& check);
