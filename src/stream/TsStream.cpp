/*
 * Judges one transport stream as its datagrams come. ReadTsDatagram cuts a datagram into packets;
 * readPacket takes each through the sync check, its PID's continuity and its PCR, then into
 * section assembly for a table PID or the PTS check for another. Whole sections reach takeSection,
 * whose PATs and PMTs decide in turn which PIDs count as tables and which are waited for. After
 * the packets, lookForMissing holds the arrival times against the limits. Everything is kept in
 * TsStream, which the three functions at the end read without changing.
 */
#include "TsStream.h"

#include <algorithm>

namespace {

constexpr uint8_t patTable = 0x00;
constexpr uint8_t catTable = 0x01;
constexpr uint8_t pmtTable = 0x02;
// A PAT names at most this many programs that are judged; more is not a stream
// any receiver plays, and the bound keeps the work per datagram bounded.
constexpr size_t mostPrograms = 256;

using Program = TsStream::Program;

void raise(TsStream& stream, TsAlarm::Kind what, uint16_t pid, uint8_t tableId = 0)
{
    stream.Latest = {what, pid, tableId, false, 0};
}

// Latest gets an equal copy, by which endMissing can tell whether this alarm is still the one
// shown. There is room for one missing table or PID: a later one takes its place, and the return
// of the earlier then matches nothing in endMissing.
void startMissing(TsStream& stream, TsAlarm::Kind what, uint16_t pid, int64_t sinceNs)
{
    stream.LatestMissing = {what, pid, 0, true, 0};
    stream.LatestMissingSinceNs = sinceNs;
    stream.Latest = stream.LatestMissing;
}

// The table or PID came back: the alarm about it, if it is the one shown, says for how long it was missing.
void endMissing(TsStream& stream, TsAlarm::Kind what, uint16_t pid, int64_t arrivalNs)
{
    TsAlarm& missing = stream.LatestMissing;
    if (!missing.Ongoing || missing.What != what || missing.Pid != pid)
        return;
    // Compared before the fields change, since afterwards the two would differ. If another alarm
    // has been raised meanwhile, that one stays in Latest and only LatestMissing is closed.
    const bool shown = stream.Latest == missing;
    missing.Ongoing = false;
    missing.MissingNs = arrivalNs - stream.LatestMissingSinceNs;
    if (shown)
        stream.Latest = missing;
}

// The pointer goes into stream.Programs, so it holds only until takePat replaces that vector.
Program* programWithPmt(TsStream& stream, uint16_t pid)
{
    for (Program& program : stream.Programs)
        if (program.PmtPid == pid)
            return &program;
    return nullptr;
}

TsSectionAssembly& assemblyOf(TsStream& stream, uint16_t pid)
{
    for (TsSectionAssembly& assembly : stream.Assemblies)
        if (assembly.Pid == pid)
            return assembly;
    stream.Assemblies.emplace_back().Pid = pid;
    return stream.Assemblies.back();
}

bool isTablePid(const TsPid& entry, uint16_t pid)
{
    return pid == TsPatPid || pid == TsCatPid || entry.Table;
}

void markPmtPids(TsStream& stream, bool table)
{
    // Entries takePat has moved out carry TsNullPid and are passed over, so their PIDs keep the
    // mark.
    for (const Program& program : stream.Programs)
        if (program.PmtPid != TsNullPid)
            if (TsPid* entry = stream.Pids.Find(program.PmtPid))
                entry->Table = table;
}

void reference(TsStream& stream, const std::vector<PmtStream>& streams, bool referenced, int64_t arrivalNs)
{
    for (const PmtStream& named : streams) {
        TsPid* entry = stream.Pids.Find(named.Pid);
        // A PMT that repeats a stream changes nothing here: its timer is not restarted, and an
        // absence already reported is not forgotten.
        if (entry == nullptr || entry->Referenced == referenced)
            continue;
        entry->Referenced = referenced;
        entry->PidMissing = false;
        // Its absence is timed from when a PMT first named it.
        if (referenced)
            entry->LastSeenNs = std::max(entry->LastSeenNs, arrivalNs);
    }
}

// A PAT section: the programs it names replace those the same section named before.
void takePat(TsStream& stream, std::span<const uint8_t> section, int64_t arrivalNs)
{
    stream.PatScratch.clear();
    ReadPat(section, stream.PatScratch);
    std::vector<Program> programs;
    programs.reserve(stream.PatScratch.size());
    for (const PatEntry& entry : stream.PatScratch) {
        if (programs.size() == mostPrograms)
            break;
        Program* known = programWithPmt(stream, entry.PmtPid);
        // Number and PMT PID must both match for a program to keep its streams and its PMT timer;
        // otherwise it starts as a new one.
        if (known != nullptr && known->Number == entry.Program) {
            programs.push_back(std::move(*known));
            // The move leaves the plain numbers behind in the old entry, so the PID is overwritten
            // to keep the search and the loops below from taking it for a program still there.
            known->PmtPid = TsNullPid; // moved
        } else {
            Program& added = programs.emplace_back();
            added.Number = entry.Program;
            added.PmtPid = entry.PmtPid;
            // A new program gets the whole limit for its first PMT: named at 2.0 s, it counts as
            // missing from the first datagram after 2.5 s.
            added.LastPmtNs = arrivalNs;
        }
    }
    for (const Program& gone : stream.Programs)
        if (gone.PmtPid != TsNullPid)
            reference(stream, gone.Streams, false, arrivalNs);
    // Unmarked by the old list before the swap and marked by the new one after it, so a PMT PID
    // that passes from one program number to another ends up marked.
    markPmtPids(stream, false);
    stream.Programs = std::move(programs);
    markPmtPids(stream, true);
}

// The sections of PIDs no longer a PMT's are not put together any longer.
void forgetOldTables(TsStream& stream)
{
    std::erase_if(stream.Assemblies, [&](const TsSectionAssembly& assembly) {
        return assembly.Pid != TsPatPid && assembly.Pid != TsCatPid && programWithPmt(stream, assembly.Pid) == nullptr;
    });
}

bool names(const std::vector<PmtStream>& streams, uint16_t pid)
{
    return std::any_of(streams.begin(), streams.end(), [pid](const PmtStream& named) { return named.Pid == pid; });
}

// A PMT, the same or a new version: PIDs it no longer names are no longer waited
// for; those it names anew are from now on.
void takePmt(TsStream& stream, Program& program, std::span<const uint8_t> section, int64_t arrivalNs)
{
    stream.PmtScratch = {};
    ReadPmt(section, stream.PmtScratch);
    std::vector<PmtStream>& streams = stream.PmtScratch.Streams;
    // program.Streams still holds the previous list here, and is overwritten only after the
    // comparison.
    for (const PmtStream& old : program.Streams)
        if (!names(streams, old.Pid))
            reference(stream, {old}, false, arrivalNs);
    reference(stream, streams, true, arrivalNs);
    program.PcrPid = stream.PmtScratch.PcrPid;
    program.Streams.assign(streams.begin(), streams.end());
}

// lastNs and missing are the PAT's fields or one program's, and errors the matching count. A gap
// that lookForMissing has already counted is only closed here. One that nothing reported, say from
// 1.0 s to 1.8 s, is counted now, and its alarm is opened and closed at once with 800 ms.
void tableCame(TsStream& stream, int64_t& lastNs, bool& missing, TsAlarm::Kind what, uint16_t pid, uint64_t& errors,
    int64_t arrivalNs)
{
    if (missing) {
        missing = false;
        endMissing(stream, what, pid, arrivalNs);
    } else if (arrivalNs - lastNs > TsStream::TableLimitNs) {
        // Over the limit, and no datagram came in between to say so earlier.
        ++errors;
        startMissing(stream, what, pid, lastNs);
        endMissing(stream, what, pid, arrivalNs);
    }
    lastNs = arrivalNs;
}

void takeSection(TsStream& stream, uint16_t pid, std::span<const uint8_t> section, int64_t arrivalNs)
{
    const SectionHeader header = ReadSectionHeader(section);
    // Judged ahead of the CRC, so a wrong table_id on the PAT's PID is a PAT error whatever the
    // CRC says.
    if (pid == TsPatPid && header.TableId != patTable) {
        ++stream.Indicators.PatErrors;
        raise(stream, TsAlarm::PatWrongTable, pid, header.TableId);
        return;
    }
    Program* program = pid == TsPatPid ? nullptr : programWithPmt(stream, pid);
    const bool judged = (pid == TsPatPid) || (pid == TsCatPid && header.TableId == catTable)
        || (program != nullptr && header.TableId == pmtTable);
    if (!judged || !header.LongForm)
        return;
    // Returning before tableCame means that a damaged section does not count as the table having
    // come: the gap runs on.
    if (SectionCrc(section) != 0) {
        ++stream.Indicators.CrcErrors;
        raise(stream, TsAlarm::Crc, pid, header.TableId);
        return;
    }
    if (pid == TsPatPid) {
        tableCame(stream, stream.LastPatNs, stream.PatMissing, TsAlarm::PatMissing, pid, stream.Indicators.PatErrors,
            arrivalNs);
        // A section announced for later use shows that the table is being sent, so it ends the
        // gap, but its content is not taken.
        if (header.Current)
            takePat(stream, section, arrivalNs);
    } else if (program != nullptr) {
        program->HasPmt = true;
        tableCame(stream, program->LastPmtNs, program->PmtMissing, TsAlarm::PmtMissing, pid,
            stream.Indicators.PmtErrors, arrivalNs);
        if (header.Current)
            takePmt(stream, *program, section, arrivalNs);
    }
}

void judgePcr(TsStream& stream, TsPid& entry, uint64_t pcr, bool discontinuity)
{
    if (entry.HasPcr && !discontinuity) {
        // The modulus is added first because the numbers are unsigned: from 100 ticks before the
        // wrap to 200 after it gives 300. A PCR that goes backwards comes out as a very large
        // step, and so as a discontinuity.
        const uint64_t step = (pcr + TsPcrModulus - entry.LastPcr) % TsPcrModulus;
        // The larger limit is tested first, so a step counts as one kind of error: 60 ms is a
        // repetition error, 120 ms a discontinuity.
        if (step > TsStream::PcrStepLimit)
            ++stream.Indicators.PcrDiscontinuityErrors;
        else if (step > TsStream::PcrRepetitionLimit)
            ++stream.Indicators.PcrRepetitionErrors;
    }
    // Kept even when the packet signals a discontinuity, so the next PCR is measured from the new
    // time base.
    entry.HasPcr = true;
    entry.LastPcr = pcr;
}

void judgePts(TsStream& stream, TsPid& entry, std::span<const uint8_t> payload, int64_t arrivalNs)
{
    if (!ReadPesPts(payload))
        return;
    if (entry.HasPts && arrivalNs - entry.LastPtsNs > TsStream::PtsLimitNs)
        ++stream.Indicators.PtsErrors;
    entry.HasPts = true;
    entry.LastPtsNs = arrivalNs;
}

// Whether the packet may be read further: it has the sync byte and no transport error.
bool judgeSync(TsStream& stream, const TsPacketHead& head)
{
    TsIndicators& indicators = stream.Indicators;
    if (!head.SyncByte) {
        ++indicators.SyncByteErrors;
        stream.GoodSyncRun = 0;
        // The first bad packet raises SyncByte; a second in a row makes the run 2 and counts one
        // loss. While sync is lost the run is not advanced, so further bad packets count as sync
        // byte errors but not as new losses.
        if (!stream.SyncLost && ++stream.BadSyncRun >= TsStream::SyncLostAfter) {
            stream.SyncLost = true;
            ++indicators.SyncLosses;
            raise(stream, TsAlarm::SyncLoss, 0);
        } else {
            raise(stream, TsAlarm::SyncByte, 0);
        }
        return false;
    }
    stream.BadSyncRun = 0;
    // Five good packets in a row end the loss, as a bad one sets the run back to 0. Good packets
    // are read further even before that.
    if (stream.SyncLost && ++stream.GoodSyncRun >= TsStream::SyncFoundAfter)
        stream.SyncLost = false;
    if (head.TransportError) {
        ++indicators.TransportErrors;
        raise(stream, TsAlarm::Transport, head.Pid);
        return false;
    }
    return true;
}

// Returns whether the packet broke its counter where no loss explains it.
bool readPacket(TsStream& stream, const uint8_t* packet, int64_t arrivalNs, uint64_t socketDrops, TsDatagramPlace place)
{
    ++stream.Packets;
    const TsPacketHead head = ReadTsHead(packet);
    const bool sound = judgeSync(stream, head);
    // Comes after judgeSync, so null packets count toward sync and transport errors but go no
    // further.
    if (head.Pid == TsNullPid)
        return false;
    // A damaged packet's PID is a guess: one never seen is not made known by it.
    TsPid* entry = sound ? stream.Pids.Find(head.Pid) : stream.Pids.Known(head.Pid);
    if (entry == nullptr)
        return false;
    if (!sound) {
        // The verdict is not returned as unexplained. Packets and LastSeenNs are left alone, so a
        // damaged packet does not end its PID's absence.
        JudgeContinuity(stream.Continuity, *entry, head, socketDrops);
        if (head.HasPayload)
            entry->SkippedSeen = place.Skipped;
        return false;
    }
    ++entry->Packets;
    entry->LastSeenNs = arrivalNs;
    if (entry->PidMissing) {
        entry->PidMissing = false;
        endMissing(stream, TsAlarm::PidMissing, head.Pid, arrivalNs);
    }
    const TsCounterStep step = JudgeContinuity(stream.Continuity, *entry, head, socketDrops);
    // Must come before SkippedSeen is updated. If this PID last noted 4 skipped datagrams and the
    // count is now 5, the loss explains the break; if it is still 4, nothing does.
    const bool unexplained = step.Error && (place.Sequenced ? entry->SkippedSeen == place.Skipped : step.Missing == 0);
    // Only a packet with payload takes the count on; one without leaves it measured from the last that did.
    if (head.HasPayload)
        entry->SkippedSeen = place.Skipped;
    if (unexplained)
        raise(stream, TsAlarm::Continuity, head.Pid);

    const TsPacketBody body = ReadTsBody(packet);
    const bool table = isTablePid(*entry, head.Pid);
    // A scrambled PAT or PMT cannot be parsed, so each such packet is counted and left before its
    // PCR or sections are looked at.
    if (body.ScramblingControl != 0 && table && head.Pid != TsCatPid) {
        const bool pat = head.Pid == TsPatPid;
        ++(pat ? stream.Indicators.PatErrors : stream.Indicators.PmtErrors);
        raise(stream, pat ? TsAlarm::PatScrambled : TsAlarm::PmtScrambled, head.Pid);
        return unexplained;
    }
    if (body.Pcr) {
        judgePcr(stream, *entry, *body.Pcr, head.Discontinuity);
        // The first PID seen with a PCR becomes the clock for the delay factor; PCRs on other PIDs
        // are judged but not metered.
        if (stream.MdiPcrPid == TsNullPid)
            stream.MdiPcrPid = head.Pid;
        if (head.Pid == stream.MdiPcrPid)
            MeterPcr(stream.Mdi, *body.Pcr, stream.Packets, head.Discontinuity);
    }
    if (table) {
        // The sink may run several times for one packet. A section that spans packets gets the
        // arrival time of the one that completes it.
        AssembleSections(assemblyOf(stream, head.Pid), head, body,
            [&](std::span<const uint8_t> section) { takeSection(stream, head.Pid, section, arrivalNs); });
        // Waits until AssembleSections has returned, because erasing from within takeSection could
        // destroy the assembly in use. The 2 allows for PAT and CAT: with 3 programs, a sixth
        // assembly means that one is stale.
        if (stream.Assemblies.size() > stream.Programs.size() + 2)
            forgetOldTables(stream);
    } else if (body.PayloadUnitStart) {
        judgePts(stream, *entry, body.Payload, arrivalNs);
    }
    return unexplained;
}

// Tables and PIDs missing past their limits, judged as datagrams arrive.
void lookForMissing(TsStream& stream, int64_t arrivalNs)
{
    TsIndicators& indicators = stream.Indicators;
    // The flag makes a long gap one error instead of one per datagram. Times are signed, so an
    // earlier arrival read late gives a negative gap, which is under the limit.
    if (!stream.PatMissing && arrivalNs - stream.LastPatNs > TsStream::TableLimitNs) {
        stream.PatMissing = true;
        ++indicators.PatErrors;
        startMissing(stream, TsAlarm::PatMissing, TsPatPid, stream.LastPatNs);
    }
    for (Program& program : stream.Programs)
        if (!program.PmtMissing && arrivalNs - program.LastPmtNs > TsStream::TableLimitNs) {
            program.PmtMissing = true;
            ++indicators.PmtErrors;
            startMissing(stream, TsAlarm::PmtMissing, program.PmtPid, program.LastPmtNs);
        }
    if (arrivalNs < stream.NextPidLookNs)
        return;
    stream.NextPidLookNs = arrivalNs + TsStream::PidLookEveryNs;
    for (const Program& program : stream.Programs)
        for (const PmtStream& named : program.Streams) {
            TsPid* entry = stream.Pids.Find(named.Pid);
            // PidMissing belongs to the PID, so one named by two programs is counted once.
            if (entry == nullptr || !entry->Referenced || entry->PidMissing
                || arrivalNs - entry->LastSeenNs <= TsStream::PidLimitNs)
                continue;
            entry->PidMissing = true;
            ++indicators.PidErrors;
            startMissing(stream, TsAlarm::PidMissing, named.Pid, entry->LastSeenNs);
        }
}

} // namespace

uint64_t ReadTsDatagram(
    TsStream& stream, std::span<const uint8_t> packets, int64_t arrivalNs, uint64_t socketDrops, TsDatagramPlace place)
{
    if (!stream.Started) {
        stream.Started = true;
        stream.FirstArrivalNs = arrivalNs;
        // The PAT's timer starts with the first datagram; left at 0, it could report the PAT
        // missing at once.
        stream.LastPatNs = arrivalNs;
    }
    // Reordered datagrams are read in sequence order, with their own arrival times.
    stream.LastArrivalNs = std::max(stream.LastArrivalNs, arrivalNs);
    uint64_t unexplained = 0;
    // A tail shorter than a packet is not read.
    for (size_t at = 0; at + TsPacketSize <= packets.size(); at += TsPacketSize)
        unexplained += readPacket(stream, packets.data() + at, arrivalNs, socketDrops, place);
    MeterDatagram(stream.Mdi, stream.Packets, arrivalNs);
    // Comes after the packets, so a table or PID in this very datagram is not called missing.
    lookForMissing(stream, arrivalNs);
    return unexplained;
}

TsIndicators IndicatorsOf(const TsStream& stream)
{
    TsIndicators indicators = stream.Indicators;
    indicators.ContinuityErrors = stream.Continuity.ContinuityErrors;
    return indicators;
}

TsAlarm AlarmOf(const TsStream& stream)
{
    if (!stream.LatestMissing.Ongoing)
        return stream.Latest;
    TsAlarm alarm = stream.LatestMissing;
    // Measured to the latest arrival, not to a clock: missing since 3.0 s with the last datagram
    // at 4.2 s gives 1.2 s, and this stands still while nothing arrives.
    alarm.MissingNs = stream.LastArrivalNs - stream.LatestMissingSinceNs;
    return alarm;
}

TsServices ServicesOf(const TsStream& stream)
{
    TsServices services;
    services.SpanNs = stream.LastArrivalNs - stream.FirstArrivalNs;
    for (const TsStream::Program& program : stream.Programs) {
        if (services.ProgramCount == TsServices::MostPrograms)
            break;
        const size_t room = TsServices::MostStreams - services.StreamCount;
        // Ends the list instead of trying smaller programs further on, so what is listed is an
        // unbroken run from the first program.
        if (program.Streams.size() > room)
            break; // never a program with part of its streams
        TsServices::Program& listed = services.Programs[services.ProgramCount++];
        listed.Number = program.Number;
        listed.PmtPid = program.PmtPid;
        listed.PcrPid = program.PcrPid;
        // The programs share one Streams array; each owns StreamCount entries from this index on.
        listed.FirstStream = services.StreamCount;
        listed.StreamCount = static_cast<uint8_t>(program.Streams.size());
        for (const PmtStream& named : program.Streams) {
            const TsPid* entry = stream.Pids.Seen(named.Pid);
            services.Streams[services.StreamCount++] = {named.Pid, named.Type, entry ? entry->Packets : 0};
        }
    }
    return services;
}
