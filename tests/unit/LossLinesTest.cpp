// A row's loss lines in the event log: what the worker found, merged, at most one
// line a second per row so the log never floods, and what is left said on Leave.

#include "engine/ChannelRow.h"
#include "engine/EventLog.h"
#include "engine/LossHandOver.h"
#include "engine/MC_Thread.h"
#include "host/KernelView.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

StreamLoss rtpLoss(uint16_t first, uint16_t last)
{
    StreamLoss loss;
    loss.Payload = StreamPayload::Rtp;
    loss.Count = static_cast<uint64_t>(last - first + 1);
    loss.Rtp = {loss.Count, first, last};
    return loss;
}

TEST(LossLines, AtMostOneLineASecondPerRowMergedAndTheRestOnLeave)
{
    struct Step {
        std::chrono::milliseconds at; // on the row's clock
        std::optional<StreamLoss> found; // what the worker hands over before the refresh
        const char* line; // the line logged by the refresh, or none
    };
    const Step steps[] = {
        {0ms, rtpLoss(4711, 4722), "CH2 lost 12 datagrams (RTP sequence 4711 to 4722)"},
        {300ms, rtpLoss(4730, 4730), nullptr},
        {700ms, rtpLoss(4740, 4741), nullptr},
        {999ms, std::nullopt, nullptr},
        {1000ms, std::nullopt, "CH2 lost 3 datagrams (RTP sequence 4730 to 4741)"},
        {1500ms, std::nullopt, nullptr},
        {7000ms, rtpLoss(5000, 5003), "CH2 lost 4 datagrams (RTP sequence 5000 to 5003)"},
        {7100ms, rtpLoss(5010, 5011), nullptr},
    };

    EventLog log;
    std::vector<std::string> lines;
    QObject::connect(&log, &EventLog::LineAdded, &log,
        [&](const QString& line) { lines.push_back(line.mid(13).toStdString()); }); // without the time
    ChannelRow row(1, log);
    ChannelRow::Clock::time_point now = ChannelRow::Clock::now();
    const ChannelRow::Clock::time_point start = now;
    row.SetClock([&] { return now; });
    // A worker never resumed: the test's thread hands its loss over in its place.
    const auto worker = std::make_unique<TMC_Thread>(true);
    row.Start(*worker);

    for (const Step& step : steps) {
        const size_t before = lines.size();
        now = start + step.at;
        if (step.found)
            worker->Counters().OfferLoss(*step.found);
        row.Refresh(KernelView{});
        if (step.line) {
            ASSERT_EQ(lines.size(), before + 1) << step.at.count() << " ms";
            EXPECT_EQ(lines.back(), step.line);
        } else {
            EXPECT_EQ(lines.size(), before) << step.at.count() << " ms: " << lines.back();
        }
    }
    // Leave says what is left at once, whatever the second.
    row.Stop();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "CH2 lost 2 datagrams (RTP sequence 5010 to 5011)");
}

// Restarts and outages travel with the loss: a line each, in the same turn as the
// loss line, and the headless face gets each line's part of the events.
TEST(LossLines, RestartsAndOutagesAreLinesOfTheirOwn)
{
    EventLog log;
    std::vector<std::string> lines;
    QObject::connect(
        &log, &EventLog::LineAdded, &log, [&](const QString& line) { lines.push_back(line.mid(13).toStdString()); });
    ChannelRow row(0, log);
    std::vector<StreamLoss> parts;
    QObject::connect(
        &row, &ChannelRow::LossRecorded, &row, [&](const StreamLoss& part, const QString&) { parts.push_back(part); });
    const auto worker = std::make_unique<TMC_Thread>(true);
    row.Start(*worker);

    StreamLoss found = rtpLoss(10, 11);
    found.Restarts = 1;
    found.Outages = 1;
    found.LongestOutageNs = 812'000'000;
    worker->Counters().OfferLoss(found);
    row.Refresh(KernelView{});
    const std::vector<std::string> expected
        = {"CH1 lost 2 datagrams (RTP sequence 10 to 11)", "CH1 restart", "CH1 outage 812 ms"};
    EXPECT_EQ(lines, expected);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].Count, 2u);
    EXPECT_EQ(parts[1].Restarts, 1u);
    EXPECT_EQ(parts[2].LongestOutageNs, 812'000'000);
    row.Stop();
    EXPECT_EQ(lines.size(), 3u) << "nothing is left to say on Leave";
}

// Loss before the payload changed is said at once in its own unit, never merged
// into what comes after; the change leads the next round.
TEST(LossLines, APayloadChangeIsALineAndEndsTheLossBeforeIt)
{
    EventLog log;
    std::vector<std::string> lines;
    QObject::connect(
        &log, &EventLog::LineAdded, &log, [&](const QString& line) { lines.push_back(line.mid(13).toStdString()); });
    ChannelRow row(0, log);
    ChannelRow::Clock::time_point now = ChannelRow::Clock::now();
    row.SetClock([&] { return now; });
    const auto worker = std::make_unique<TMC_Thread>(true);
    row.Start(*worker);

    worker->Counters().OfferLoss(rtpLoss(1, 2));
    row.Refresh(KernelView{});
    now += 300ms;
    worker->Counters().OfferLoss(rtpLoss(7, 7));
    row.Refresh(KernelView{});
    ASSERT_EQ(lines.size(), 1u);

    StreamLoss changed;
    changed.Payload = StreamPayload::MpegTs;
    changed.PayloadChanged = true;
    changed.FormerPayload = StreamPayload::Rtp;
    changed.Count = 3;
    changed.Ts = {3, 0x100, false};
    now += 200ms;
    worker->Counters().OfferLoss(changed);
    row.Refresh(KernelView{});
    now += 1s;
    row.Refresh(KernelView{});
    const std::vector<std::string> expected
        = {"CH1 lost 2 datagrams (RTP sequence 1 to 2)", "CH1 lost 1 datagram (RTP sequence 7 to 7)",
            "CH1 payload now MPEG-TS (was RTP)", "CH1 lost at least 3 TS packets (PID 0x0100)"};
    EXPECT_EQ(lines, expected);
}

// Two changes merged (a worker's while the row had not taken the first) tell where
// the payload came from and what it is now; loss after them keeps the change.
TEST(LossLines, MergedChangesRunFromTheFirstFormerPayloadToTheLast)
{
    const auto change = [](StreamPayload from, StreamPayload to) {
        StreamLoss loss;
        loss.Payload = to;
        loss.PayloadChanged = true;
        loss.FormerPayload = from;
        return loss;
    };
    StreamLoss merged;
    MergeLoss(merged, change(StreamPayload::NoSequenceNumbers, StreamPayload::MpegTs));
    MergeLoss(merged, change(StreamPayload::MpegTs, StreamPayload::Rtp));
    MergeLoss(merged, rtpLoss(1, 1));
    EXPECT_TRUE(merged.PayloadChanged);
    EXPECT_EQ(merged.FormerPayload, StreamPayload::NoSequenceNumbers);
    EXPECT_EQ(merged.Payload, StreamPayload::Rtp);
    EXPECT_EQ(merged.Count, 1u);
}

} // namespace
