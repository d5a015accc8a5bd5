// The stream checks over arbitrary datagrams: they never crash nor read past a
// datagram (each is copied to a heap block of exactly its size, so AddressSanitizer
// sees any byte beyond), no count ever falls, not even when the payload changes,
// and the counts, the transport stream's indicators, its programs and its delivery
// index stay consistent with one another after every datagram.
//
// The input is a series of datagrams, each a 2-byte big-endian length and then that
// many bytes (fewer at the end of the input). A length's top bit also takes the loss
// found so far, as the worker's receive loop does, and merges it as the hand-over to
// the main thread does; the next bit says the host's socket dropped as many
// datagrams as the low bits of the length's second byte before this one. Each
// datagram arrives a few milliseconds after the last, by its length; at the end the
// stream is settled as a Leave settles it.

#include "engine/LossHandOver.h"
#include "engine/StreamLossText.h"
#include "stream/StreamCheck.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

void require(bool invariant)
{
    if (!invariant)
        std::abort();
}

// What was taken so far, and the counts before the latest datagram.
struct Story {
    uint64_t RtpTaken = 0;
    uint64_t TsTaken = 0;
    StreamCounts Before;
    bool Changed = false; // the payload changed once it was known
    StreamLoss Merged; // every loss taken, merged
};

void take(StreamCheck& check, Story& story)
{
    const StreamLoss loss = TakeLoss(check);
    require(loss.Payload == check.Payload);
    require(loss.Count == 0 || !StreamLossText(loss).isEmpty());
    if (loss.Payload == StreamPayload::MpegTs) {
        require(loss.Count == loss.Ts.Count);
        story.TsTaken += loss.Count;
    } else if (HasSequenceNumbers(loss.Payload)) {
        require(loss.Count == loss.Rtp.Count);
        story.RtpTaken += loss.Count;
    } else {
        require(loss.Count == 0 && loss.Restarts == 0);
    }
    // Merging loses and invents nothing.
    MergeLoss(story.Merged, loss);
    require(story.Merged.Count == story.RtpTaken + story.TsTaken);
    require(story.Merged.Count == story.Merged.Rtp.Count + story.Merged.Ts.Count);
}

bool neverFell(const TsIndicators& now, const TsIndicators& before)
{
    return now.SyncLosses >= before.SyncLosses && now.SyncByteErrors >= before.SyncByteErrors
        && now.PatErrors >= before.PatErrors && now.ContinuityErrors >= before.ContinuityErrors
        && now.PmtErrors >= before.PmtErrors && now.PidErrors >= before.PidErrors
        && now.TransportErrors >= before.TransportErrors && now.CrcErrors >= before.CrcErrors
        && now.PcrRepetitionErrors >= before.PcrRepetitionErrors
        && now.PcrDiscontinuityErrors >= before.PcrDiscontinuityErrors && now.PtsErrors >= before.PtsErrors;
}

bool neverFell(const StreamCounts& counts, const StreamCounts& before)
{
    return counts.Received >= before.Received && counts.LostInNetwork >= before.LostInNetwork
        && counts.LostByHost >= before.LostByHost && counts.DroppedByHost >= before.DroppedByHost
        && counts.SocketDrops >= before.SocketDrops && counts.OutOfOrder >= before.OutOfOrder
        && counts.Late >= before.Late && counts.Duplicates >= before.Duplicates && counts.Restarts >= before.Restarts
        && neverFell(counts.Indicators, before.Indicators)
        && counts.UnexplainedContinuityErrors >= before.UnexplainedContinuityErrors && counts.Unfit >= before.Unfit
        && counts.Outages >= before.Outages && counts.LongestGapNs >= before.LongestGapNs
        && counts.Mdi.LargestDelayFactorMs >= before.Mdi.LargestDelayFactorMs
        && counts.Mdi.LargestMediaLossRate >= before.Mdi.LargestMediaLossRate;
}

// The programs fit their bounds, each stream listed once under one program.
void checkServices(const StreamCheck& check)
{
    const TsServices services = ServicesOf(check);
    require(services.ProgramCount <= TsServices::MostPrograms && services.StreamCount <= TsServices::MostStreams);
    size_t listed = 0;
    for (size_t i = 0; i < services.ProgramCount; ++i) {
        const TsServices::Program& program = services.Programs[i];
        require(program.FirstStream == listed);
        listed += program.StreamCount;
    }
    require(listed == services.StreamCount);
    for (size_t i = 0; i < services.StreamCount; ++i) {
        const double rate = MeanBitRate(services, services.Streams[i]);
        require(std::isfinite(rate) && rate >= 0);
    }
}

void checkIndicators(const StreamCounts& counts)
{
    const TsIndicators& indicators = counts.Indicators;
    require(indicators.SyncLosses <= indicators.SyncByteErrors);
    require(counts.LastAlarm.What == TsAlarm::None || !TsAlarmText(counts.LastAlarm).empty());
    const MdiFigures& mdi = counts.Mdi;
    for (const double figure :
        {mdi.DelayFactorMs, mdi.LargestDelayFactorMs, mdi.MediaLossRate, mdi.LargestMediaLossRate})
        require(std::isfinite(figure) && figure >= 0);
    require(mdi.DelayFactorMs <= mdi.LargestDelayFactorMs && mdi.MediaLossRate <= mdi.LargestMediaLossRate);
}

uint64_t rtpPending(const StreamCheck& check)
{
    uint64_t pending = check.Rtp.RetiredPending.Count;
    for (const auto& tracker : check.Rtp.Trackers)
        pending += tracker.Sequence.Pending.Count + tracker.Sequence.Open.Count;
    return pending;
}

void checkConsistent(const StreamCheck& check, const Story& story, uint64_t datagramsAdded)
{
    const StreamCounts counts = CountsOf(check);
    const StreamCounts& before = story.Before;
    const TsStream& ts = check.Ts;
    const TsContinuity& continuity = ts.Continuity;

    // The payload is decided in time, and known from then on; no count falls.
    require(counts.Datagrams == before.Datagrams + datagramsAdded);
    require(before.Payload == StreamPayload::Recognising || counts.Payload != StreamPayload::Recognising);
    require(counts.Payload != StreamPayload::Recognising
        || counts.Datagrams < static_cast<uint64_t>(StreamCheck::MostDatagramsToRecognise));
    require(neverFell(counts, before));
    checkIndicators(counts);
    checkServices(check);

    // Each datagram is received, late, out of order or a duplicate once at most.
    require(counts.OutOfOrder + counts.Late + counts.Duplicates <= counts.Datagrams);
    require(counts.DroppedByHost <= counts.SocketDrops);
    require(counts.UnexplainedContinuityErrors <= counts.Indicators.ContinuityErrors);
    require(counts.Unfit <= counts.Datagrams);
    if (story.Changed)
        return;

    // At most seven packets a datagram (over RTP read in sequence order, so some
    // later than they came); each packet one error at most, losing at most 15.
    const TsIndicators indicators = IndicatorsOf(ts);
    require(ts.Packets <= TsMostPacketsPerDatagram * counts.Datagrams);
    require(indicators.ContinuityErrors + indicators.SyncByteErrors + indicators.TransportErrors <= ts.Packets);
    require(continuity.LostPackets + continuity.LostByHost <= 15 * indicators.ContinuityErrors);

    // Every loss is told, once.
    if (counts.Payload == StreamPayload::MpegTs)
        require(story.TsTaken + continuity.Pending.Count == continuity.LostPackets
            && counts.LostInNetwork == continuity.LostPackets);
    if (IsRtpPayload(counts.Payload))
        require(story.RtpTaken + rtpPending(check) == counts.LostInNetwork);
    if (!HasSequenceNumbers(counts.Payload))
        require(counts.LostInNetwork == 0 && counts.OutOfOrder == 0 && counts.Indicators.ContinuityErrors == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Too large for the fuzzer's stack frame with room to spare.
    static StreamCheck check;
    check = StreamCheck{};
    Story story;
    int64_t arrivalNs = 0;

    size_t at = 0;
    while (at + 2 <= size) {
        const bool takeLoss = data[at] & 0x80;
        const bool dropped = data[at] & 0x40;
        size_t length = static_cast<size_t>(data[at] & 0x3F) << 8 | data[at + 1];
        const uint64_t drops = dropped ? data[at + 1] & 0x0F : 0;
        at += 2;
        if (length > size - at)
            length = size - at;
        const std::vector<uint8_t> datagram(data + at, data + at + length);
        at += length;
        arrivalNs += static_cast<int64_t>(length % 61) * 1'000'000;

        story.Before = CountsOf(check);
        if (drops != 0)
            NoteHostDrops(check, drops);
        CheckDatagram(check, datagram, arrivalNs);
        // What was taken before a change counted in other units and trackers.
        story.Changed = story.Changed
            || (story.Before.Payload != StreamPayload::Recognising && check.Payload != story.Before.Payload);
        checkConsistent(check, story, 1);
        if (takeLoss)
            take(check, story);
    }
    story.Before = CountsOf(check);
    SettleStream(check, arrivalNs + 2'000'000'000, true);
    checkConsistent(check, story, 0);
    take(check, story);
    return 0;
}
