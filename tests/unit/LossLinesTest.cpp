// A row's loss lines in the event log: what the worker found, merged, at most one
// line a second per row so the log never floods, and what is left said on Leave.

#include "engine/ChannelRow.h"
#include "engine/EventLog.h"
#include "engine/KernelView.h"
#include "engine/MC_Thread.h"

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

} // namespace
