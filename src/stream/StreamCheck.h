#pragma once

#include "RtpStreams.h"
#include "TsContinuity.h"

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

    bool Empty() const { return Count == 0 && Restarts == 0 && Outages == 0; }
};
// The first datagram of a silence longer than this many times the channel's usual
// spacing, and at least OutageLeast, ends an outage.
inline constexpr int OutageSpacings = 10;
inline constexpr int64_t OutageLeastNs = 50'000'000;

// A channel's stream check: every datagram of the channel goes through
// CheckDatagram, in arrival order, on one thread (the worker's). No allocation, no
// lock; work in proportion to the datagram, never reading past it.
//
// Recognition: the payload is decided by the first run of DatagramsToRecognise
// consecutive datagrams of one kind (and, for RTP, one payload type: a channel may carry several SSRCs); if
// none comes within the first MostDatagramsToRecognise, or the run is of Other, it is
// NoSequenceNumbers. The decision is final. Until then every datagram is already
// checked as its own kind, so loss from the first datagrams on is counted once the
// payload is known.
struct StreamCheck {
    static constexpr int DatagramsToRecognise = 4;
    static constexpr int MostDatagramsToRecognise = 64;

    StreamPayload Payload = StreamPayload::Recognising;
    uint64_t Datagrams = 0;
    uint64_t Unfit = 0; // after recognition, of another shape than the payload's

    // The current run of alike datagrams, while recognising.
    DatagramKind RunKind = DatagramKind::Other;
    uint8_t RunPayloadType = 0;
    int RunLength = 0;

    // Silences between datagrams, any payload.
    int64_t LastArrivalNs = 0;
    double SpacingNs = 0; // a moving mean of the spacing outside outages
    int64_t LongestGapNs = 0;
    uint64_t Outages = 0;

    // Bare MPEG-TS datagrams repeated whole: the last few datagrams' packet headers.
    struct TsSignature {
        uint8_t Packets = 0;
        std::array<uint32_t, TsMostPacketsPerDatagram> Headers{};
        bool operator==(const TsSignature&) const = default;
    };
    std::array<TsSignature, 8> RecentTs{};
    uint8_t NextRecentTs = 0;
    uint64_t TsDuplicates = 0;
    uint64_t TsDroppedByHost = 0; // datagrams, from the packets booked to the host

    uint64_t SocketDrops = 0; // every datagram this host's socket dropped, any sender's
    uint64_t UnexplainedContinuityErrors = 0;
    uint64_t RestartsTaken = 0;

    RtpStreams Rtp;
    TsContinuity Ts;
    StreamLoss Pending; // restarts and outages since the last take (loss is the trackers')
};

// Takes one datagram and the moment it arrived (nanoseconds on the kernel's
// receive clock).
void CheckDatagram(StreamCheck& check, std::span<const uint8_t> datagram, int64_t arrivalNs);
// This host's socket dropped datagrams (any sender's) before the next one: every
// tracker (each RTP SSRC, each TS PID) books the next gap it finds to this host,
// up to that many datagrams.
void NoteHostDrops(StreamCheck& check, uint64_t datagrams);
// The channel is over or has been quiet for a while (nowNs on the same clock as
// arrivals): datagrams still missing inside the reorder window are lost now, and
// an SSRC change no other SSRC followed is a restart.
void SettleStream(StreamCheck& check, int64_t nowNs, bool over);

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
    uint64_t ContinuityErrors = 0; // MPEG-TS kinds
    uint64_t UnexplainedContinuityErrors = 0; // of those, where no loss of datagrams explains them
    uint64_t SyncByteErrors = 0; // MPEG-TS kinds
    uint64_t Unfit = 0; // datagrams of another shape than the payload's
    uint64_t Outages = 0;
    int64_t LongestGapNs = 0; // the longest silence between two datagrams
    bool HasJitter = false; // RTP kinds, once the clock rate is known
    double JitterSeconds = 0; // RFC 3550 A.8
};
StreamCounts CountsOf(const StreamCheck& check);

StreamLoss TakeLoss(StreamCheck& check);
