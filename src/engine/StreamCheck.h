#pragma once

#include "engine/RtpSequence.h"
#include "engine/TsContinuity.h"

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

// What one datagram looks like on its own, while the payload is being recognised.
enum class DatagramKind : uint8_t {
    Rtp, // a valid RTP header
    MpegTsOverRtp, // a valid RTP header before whole TS packets (payload type 33 or not)
    MpegTs, // whole TS packets, bare
    Other,
};

// A channel's stream check: every datagram of the channel goes through
// CheckDatagram, in arrival order, on one thread (the worker's). No allocation, no
// lock; work in proportion to the datagram, never reading past it.
//
// Recognition: the payload is decided by the first run of DatagramsToRecognise
// consecutive datagrams of one kind (and, for RTP, one SSRC and payload type); if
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
    uint32_t RunSsrc = 0;
    uint8_t RunPayloadType = 0;
    int RunLength = 0;

    RtpSequence Rtp;
    TsContinuity Ts;
};

void CheckDatagram(StreamCheck& check, std::span<const uint8_t> datagram);

// A channel's figures at one moment. Figures of checks the payload does not have
// are 0.
struct StreamCounts {
    StreamPayload Payload = StreamPayload::Recognising;
    uint64_t Datagrams = 0; // every datagram checked
    // Datagrams for the RTP kinds (A.3's expected minus received; falls when a
    // datagram counted missing arrives late), TS packets for MPEG-TS.
    uint64_t LostInNetwork = 0;
    uint64_t OutOfOrder = 0; // RTP kinds: late datagrams not seen before
    uint64_t Duplicates = 0; // RTP kinds: a sequence number seen before
    uint64_t SequenceRestarts = 0; // RTP kinds: a large jump or a new SSRC taken
    uint64_t ContinuityErrors = 0; // MPEG-TS kinds
    uint64_t SyncByteErrors = 0; // MPEG-TS kinds
    uint64_t Unfit = 0; // datagrams of another shape than the payload's
};
StreamCounts CountsOf(const StreamCheck& check);

// Loss found since the last take, merged: for the RTP kinds a datagram count with the
// first and last missing sequence numbers, for MPEG-TS a TS packet count with a PID.
// Empty (Count 0) while recognising and for NoSequenceNumbers.
struct StreamLoss {
    StreamPayload Payload = StreamPayload::Recognising;
    uint64_t Count = 0;
    RtpGap Rtp;
    TsGap Ts;
};
StreamLoss TakeLoss(StreamCheck& check);
