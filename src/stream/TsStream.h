#pragma once

#include "MdiMeter.h"
#include "TsContinuity.h"
#include "TsFigures.h"
#include "TsPids.h"
#include "TsSections.h"

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

// One channel's transport stream read as ETSI TR 101 290 judges it (first and
// second priority), with the programs it announces and its Media Delivery Index.
// Datagrams are taken in the order they are to be judged: arrival order for bare
// MPEG-TS, RTP sequence order over RTP. Times are the datagrams' arrivals.
//
// Measured as: PAT and PMT gaps and a referenced PID's absence on arrival times;
// PCR repetition and discontinuity on the PCR values themselves (an encoder that
// sends in bursts keeps its PCR spacing; the network does not change it); PTS
// repetition on the arrivals of the PES headers that carry one.
struct TsStream {
    static constexpr int64_t TableLimitNs = 500'000'000; // PAT and PMT
    static constexpr int64_t PidLimitNs = 5'000'000'000;
    static constexpr uint64_t PcrRepetitionLimit = 40 * TsPcrTicksPerSecond / 1000;
    static constexpr uint64_t PcrStepLimit = 100 * TsPcrTicksPerSecond / 1000;
    static constexpr int64_t PtsLimitNs = 700'000'000;
    // Sync is lost after this many packets in a row without the sync byte, and found
    // again after SyncFoundAfter with it.
    static constexpr int SyncLostAfter = 2;
    static constexpr int SyncFoundAfter = 5;
    // How often the referenced PIDs are looked over for one gone missing.
    static constexpr int64_t PidLookEveryNs = 100'000'000;

    TsPids Pids;
    TsContinuity Continuity;
    TsIndicators Indicators; // all but ContinuityErrors, which Continuity counts
    uint64_t Packets = 0;

    bool Started = false;
    int64_t FirstArrivalNs = 0;
    int64_t LastArrivalNs = 0;

    int BadSyncRun = 0;
    int GoodSyncRun = 0;
    bool SyncLost = false;

    // The tables: PID 0, PID 1 and each PMT PID, each put together where it stays
    // while others are added.
    std::deque<TsSectionAssembly> Assemblies;
    int64_t LastPatNs = 0;
    bool PatMissing = false;
    std::vector<PatEntry> PatScratch;
    Pmt PmtScratch;

    struct Program {
        uint16_t Number = 0;
        uint16_t PmtPid = 0;
        uint16_t PcrPid = TsNullPid;
        bool HasPmt = false;
        int64_t LastPmtNs = 0;
        bool PmtMissing = false;
        std::vector<PmtStream> Streams;
    };
    std::vector<Program> Programs;
    int64_t NextPidLookNs = 0;

    uint16_t MdiPcrPid = TsNullPid; // the PID whose PCRs clock the delay factor
    MdiMeter Mdi;

    TsAlarm Latest; // the last alarm of any kind
    TsAlarm LatestMissing; // the last table or PID gone missing
    int64_t LatestMissingSinceNs = 0;
};

// Where a datagram stands in its stream. Bare MPEG-TS has no sequence: a continuity
// error that skipped no packet is one no loss explains. Over RTP, one is on a PID
// since whose last packet the sequence skipped no datagram.
struct TsDatagramPlace {
    bool Sequenced = false;
    uint64_t Skipped = 0; // datagrams the sequence skipped so far: lost, or a restart
};

// Reads one datagram's packets (of TS packet shape); socketDrops is the socket's
// drop count when it was taken. Returns its continuity errors that no loss of
// datagrams explains.
uint64_t ReadTsDatagram(
    TsStream& stream, std::span<const uint8_t> packets, int64_t arrivalNs, uint64_t socketDrops, TsDatagramPlace place);

// The indicators so far, continuity errors included.
TsIndicators IndicatorsOf(const TsStream& stream);
// The alarm a status names: a table or PID still missing first, with how long so
// far; else the last one.
TsAlarm AlarmOf(const TsStream& stream);
TsServices ServicesOf(const TsStream& stream);
