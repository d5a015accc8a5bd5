// The stream checks over arbitrary datagrams: they never crash nor read past a
// datagram (each is copied to a heap block of exactly its size, so AddressSanitizer
// sees any byte beyond), and their counts stay consistent with one another after
// every datagram.
//
// The input is a series of datagrams, each a 2-byte big-endian length and then that
// many bytes (fewer at the end of the input); a length's top bit also takes the loss
// found so far, as the worker's receive loop does, and merges it as the hand-over to
// the main thread does.

#include "engine/LossHandOver.h"
#include "engine/StreamCheck.h"
#include "engine/StreamLossText.h"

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
    RtpSequence RtpBefore;
    uint64_t TsPacketsBefore = 0;
    StreamLoss Merged; // every loss taken, merged
};

void take(StreamCheck& check, Story& story)
{
    const StreamLoss loss = TakeLoss(check);
    require(loss.Payload == check.Payload);
    require(StreamLossText(loss).isEmpty() == (loss.Count == 0));
    if (loss.Payload == StreamPayload::MpegTs) {
        require(loss.Count == loss.Ts.Count);
        story.TsTaken += loss.Count;
    } else if (HasSequenceNumbers(loss.Payload)) {
        require(loss.Count == loss.Rtp.Count);
        story.RtpTaken += loss.Count;
    } else {
        require(loss.Count == 0);
    }
    // Merging loses and invents nothing.
    MergeLoss(story.Merged, loss);
    require(story.Merged.Count == story.RtpTaken + story.TsTaken);
    require(story.Merged.Count == story.Merged.Rtp.Count + story.Merged.Ts.Count);
}

void checkConsistent(const StreamCheck& check, const Story& story)
{
    const StreamCounts counts = CountsOf(check);
    const StreamCounts& before = story.Before;
    const RtpSequence& rtp = check.Rtp;
    const TsContinuity& ts = check.Ts;

    // One datagram more; the payload is decided in time and then stays.
    require(counts.Datagrams == before.Datagrams + 1);
    require(before.Payload == StreamPayload::Recognising || counts.Payload == before.Payload);
    require(counts.Payload != StreamPayload::Recognising
        || counts.Datagrams < static_cast<uint64_t>(StreamCheck::MostDatagramsToRecognise));

    // Each sequence number received at most once, and only within what was expected.
    require(rtp.Received <= RtpExpected(rtp));
    require(RtpLost(rtp) <= rtp.LostBeforeRestart + RtpExpected(rtp));
    require(rtp.LostBeforeRestart >= story.RtpBefore.LostBeforeRestart);
    const uint64_t rtpEvents = rtp.OutOfOrder + rtp.Duplicates + rtp.Restarts;
    const uint64_t rtpEventsBefore = story.RtpBefore.OutOfOrder + story.RtpBefore.Duplicates + story.RtpBefore.Restarts;
    require(rtpEvents == rtpEventsBefore || rtpEvents == rtpEventsBefore + 1);
    require(rtpEvents <= counts.Datagrams);

    // At most seven packets a datagram; each packet one error at most, losing at most 15.
    require(ts.Packets - story.TsPacketsBefore <= TsMostPacketsPerDatagram);
    require(ts.ContinuityErrors + ts.SyncByteErrors <= ts.Packets);
    require(ts.LostPackets <= 15 * ts.ContinuityErrors);

    require(counts.Unfit == before.Unfit || counts.Unfit == before.Unfit + 1);
    require(counts.Unfit <= counts.Datagrams);

    // Every gap is told: exactly the TS loss, and at least the RTP loss that remains.
    if (counts.Payload == StreamPayload::MpegTs)
        require(story.TsTaken + ts.Pending.Count == ts.LostPackets && counts.LostInNetwork == ts.LostPackets);
    if (counts.Payload == StreamPayload::Rtp || counts.Payload == StreamPayload::MpegTsOverRtp)
        require(story.RtpTaken + rtp.Pending.Count >= RtpLost(rtp) && counts.LostInNetwork == RtpLost(rtp));
    if (!HasSequenceNumbers(counts.Payload))
        require(counts.LostInNetwork == 0 && counts.OutOfOrder == 0 && counts.ContinuityErrors == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Too large for the fuzzer's stack frame with room to spare.
    static StreamCheck check;
    check = StreamCheck{};
    Story story;

    size_t at = 0;
    while (at + 2 <= size) {
        const bool takeLoss = data[at] & 0x80;
        size_t length = static_cast<size_t>(data[at] & 0x7F) << 8 | data[at + 1];
        at += 2;
        if (length > size - at)
            length = size - at;
        const std::vector<uint8_t> datagram(data + at, data + at + length);
        at += length;

        story.Before = CountsOf(check);
        story.RtpBefore = check.Rtp;
        story.TsPacketsBefore = check.Ts.Packets;
        CheckDatagram(check, datagram, 0);
        checkConsistent(check, story);
        if (takeLoss)
            take(check, story);
    }
    return 0;
}
