#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// ETSI TR 101 290's first and second priority indicators of one transport stream,
// each a count of events since Join.
struct TsIndicators {
    uint64_t SyncLosses = 0; // 1.1: two packets in a row without the sync byte
    uint64_t SyncByteErrors = 0; // 1.2: a packet without the sync byte
    uint64_t PatErrors = 0; // 1.3: PID 0 without a PAT for over 0.5 s, another table_id on it, or scrambled
    uint64_t ContinuityErrors = 0; // 1.4
    uint64_t PmtErrors = 0; // 1.5: a PMT PID without its PMT for over 0.5 s, or scrambled
    uint64_t PidErrors = 0; // 1.6: a PID a PMT names not seen for 5 s
    uint64_t TransportErrors = 0; // 2.1: transport_error_indicator set
    uint64_t CrcErrors = 0; // 2.2: a PAT, PMT or CAT section whose CRC_32 is wrong
    uint64_t PcrRepetitionErrors = 0; // 2.3a: over 40 ms between PCRs of a PID
    uint64_t PcrDiscontinuityErrors = 0; // 2.3b: a PCR step outside 0..100 ms, not announced
    uint64_t PtsErrors = 0; // 2.5: over 700 ms between PTS of a stream

    bool operator==(const TsIndicators&) const = default;
};

// The last indicator that makes a channel "Receiving with errors": which, on which
// PID, and for the "missing" ones how long the table or PID was missing. Ongoing
// while the table or PID is still missing.
struct TsAlarm {
    enum Kind : uint8_t {
        None,
        SyncLoss,
        SyncByte,
        PatMissing,
        PatWrongTable, // a table_id other than 0 on PID 0
        PatScrambled,
        Continuity, // a continuity error no loss explains
        PmtMissing,
        PmtScrambled,
        PidMissing,
        Transport,
        Crc,
    };
    Kind What = None;
    uint16_t Pid = 0;
    uint8_t TableId = 0; // Crc: of the section; PatWrongTable: the one found
    bool Ongoing = false;
    int64_t MissingNs = 0; // the *Missing kinds: so far, or the whole gap once it ended

    bool operator==(const TsAlarm&) const = default;
};

// What the alarm names, as a sentence's words: "PAT missing for 1.5 s", "PMT on PID
// 4096 missing for 0.6 s", "PID 256 missing for 5.0 s", "CRC error in a PMT on PID
// 4096", "transport error on PID 256", "continuity error without loss on PID 256",
// "sync byte error", "sync lost", "PAT scrambled", "table 0x02 on PID 0".
std::string TsAlarmText(const TsAlarm& alarm);

// RFC 4445's Media Delivery Index over the last whole measurement window and its
// largest since Join: the delay factor (how far arrivals ran ahead of or behind the
// stream's own PCR timing, in ms) and the media loss rate (TS packets lost or out
// of order, per second).
struct MdiFigures {
    static constexpr int64_t WindowNs = 1'000'000'000;

    bool HasDelayFactor = false; // once a window held two PCRs
    double DelayFactorMs = 0;
    double LargestDelayFactorMs = 0;
    bool HasLossRate = false; // once a window ended
    double MediaLossRate = 0;
    double LargestMediaLossRate = 0;

    bool operator==(const MdiFigures&) const = default;
};

// The programs a stream's PAT and PMTs announce, and each elementary stream's
// packets so far, for its mean rate. Bounded: past the last slot a program or a
// stream is left out, never partly written.
struct TsServices {
    static constexpr size_t MostPrograms = 16;
    static constexpr size_t MostStreams = 64;

    struct Program {
        uint16_t Number = 0;
        uint16_t PmtPid = 0;
        uint16_t PcrPid = 0; // 0x1FFF: none
        uint8_t FirstStream = 0; // in Streams
        uint8_t StreamCount = 0;

        bool operator==(const Program&) const = default;
    };
    struct Stream {
        uint16_t Pid = 0;
        uint8_t Type = 0; // stream_type
        uint64_t Packets = 0;

        bool operator==(const Stream&) const = default;
    };
    uint8_t ProgramCount = 0;
    uint8_t StreamCount = 0;
    std::array<Program, MostPrograms> Programs{};
    std::array<Stream, MostStreams> Streams{};
    int64_t SpanNs = 0; // from the first TS packet to the last, over which the rates are means

    bool operator==(const TsServices&) const = default;
};

// A stream's mean bit rate since Join, from its packets over the services' span: 0
// before a span is known.
double MeanBitRate(const TsServices& services, const TsServices::Stream& stream);
