/*
 * Checks what FiguresOfStatus makes of a ChannelStatus filled in by hand, with no network
 * involved. A parameterised test runs one status through five payload kinds and on into the text
 * Exposition writes. Two plain tests then follow the single figures across, and those that depend
 * on the payload carrying MPEG-TS.
 */
#include "engine/ChannelFigures.h"
#include "metrics/Exposition.h"

#include <gtest/gtest.h>

namespace {

// `lost` is empty where the figure must be absent rather than 0, and `exposed` tells whether
// channel 1 then has a sample in the exposition.
struct FiguresCase {
    const char* name;
    StreamPayload payload;
    std::optional<uint64_t> lost;
    bool exposed;
};

class WindowFigures : public testing::TestWithParam<FiguresCase> { };

// The window's rows give Prometheus the same loss figure the headless face does.
TEST_P(WindowFigures, CarryTheLossInTheNetworkOnlyForPayloadsWithSequenceNumbers)
{
    ChannelStatus status;
    status.State = ChannelState::Receiving;
    status.Group = "ff3e::1";
    status.Source = "2001:db8::5";
    status.Port = 5000;
    status.Datagrams = 195;
    status.Payload = GetParam().payload;
    // The status counts 5 lost whatever the payload, so where the figure is missing, the payload
    // alone must have withheld it.
    status.LostInNetwork = 5;

    const ChannelFigures figures = FiguresOfStatus(1, status);
    EXPECT_EQ(figures.Payload, GetParam().payload);
    EXPECT_EQ(figures.LostInNetwork, GetParam().lost);
    const std::string exposed = Exposition({figures}, {}, "0");
    // The search includes the opening brace and the label, so a line that merely mentions the
    // metric's name, such as its help text, does not count as a sample.
    EXPECT_EQ(exposed.find("velmira_lost_in_network_total{channel=\"1\"") != std::string::npos, GetParam().exposed)
        << exposed;
}

// The last argument turns each case's name into the test's suffix, which GoogleTest allows only
// letters, digits and underscores, and which must be unique.
INSTANTIATE_TEST_SUITE_P(Payloads, WindowFigures,
    testing::Values(FiguresCase{"Rtp", StreamPayload::Rtp, 5, true},
        FiguresCase{"MpegTs", StreamPayload::MpegTs, 5, true},
        FiguresCase{"MpegTsOverRtp", StreamPayload::MpegTsOverRtp, 5, true},
        FiguresCase{"NoSequenceNumbers", StreamPayload::NoSequenceNumbers, std::nullopt, false},
        FiguresCase{"Recognising", StreamPayload::Recognising, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Every face reads the figures a status gives, none of its own: each lands under its name.
TEST(ChannelFigures, CarryEveryFigureOfTheStatus)
{
    // Neighbouring counts differ, such as 7 lost in the network, 5 out of order and 4 duplicates,
    // so that two figures swapped on the way would fail.
    ChannelStatus status;
    status.State = ChannelState::Receiving;
    status.WithErrors = true;
    status.Payload = StreamPayload::Rtp;
    status.Datagrams = 1000;
    status.Received = 990;
    status.LostInNetwork = 7;
    status.LostByHost = 3;
    status.LossEstimated = true;
    status.Dropped = 3;
    status.SocketDrops = 40;
    status.OutOfOrder = 5;
    status.Late = 2;
    status.Duplicates = 4;
    status.Restarts = 1;
    status.MostStreams = 2;
    status.LongestGapNs = 812'000'000;
    status.HasJitter = true;
    status.JitterSeconds = 0.002;

    const ChannelFigures figures = FiguresOfStatus(2, status);
    EXPECT_EQ(figures.Channel, 2);
    // Neither the 7 and 3 lost nor WithErrors may raise this flag by themselves.
    EXPECT_FALSE(figures.WithLoss);
    EXPECT_TRUE(figures.WithErrors);
    EXPECT_EQ(figures.Received, 990u);
    EXPECT_EQ(figures.LostInNetwork, 7u);
    EXPECT_EQ(figures.LostByHost, 3u);
    EXPECT_TRUE(figures.LossEstimated);
    EXPECT_EQ(figures.DroppedByHost, 3u);
    EXPECT_EQ(figures.SocketDrops, 40u);
    EXPECT_EQ(figures.OutOfOrder, 5u);
    EXPECT_EQ(figures.Late, 2u);
    EXPECT_EQ(figures.Duplicates, 4u);
    EXPECT_EQ(figures.Restarts, 1u);
    EXPECT_EQ(figures.MostStreams, 2u);
    EXPECT_EQ(figures.LongestGapNs, 812'000'000);
    EXPECT_EQ(figures.JitterSeconds, 0.002);

    // Jitter is not claimed before the stream check knows it.
    status.HasJitter = false;
    // JitterSeconds still holds 0.002 here, so the flag alone decides whether the figure is given.
    EXPECT_EQ(FiguresOfStatus(2, status).JitterSeconds, std::nullopt);
}

// The indicators and MDI only where the payload carries MPEG-TS, so that the faces
// say null or leave the series out rather than claim 0.
TEST(ChannelFigures, CarryTheTransportStreamsFiguresOnlyForMpegTs)
{
    // The transport stream figures are set once and stay set while the loop changes only the
    // payload.
    ChannelStatus status;
    status.Indicators.PatErrors = 2;
    status.UnexplainedContinuityErrors = 1;
    status.LastAlarm = {.What = TsAlarm::Crc, .Pid = 4096, .TableId = 2};
    status.Mdi = {.HasDelayFactor = true, .DelayFactorMs = 3};
    status.Services.ProgramCount = 1;
    status.Services.Programs[0].Number = 7;
    status.DroppedByHostIsBound = true;
    for (const StreamPayload payload :
        {StreamPayload::MpegTs, StreamPayload::MpegTsOverRtp, StreamPayload::Rtp, StreamPayload::NoSequenceNumbers}) {
        status.Payload = payload;
        const ChannelFigures figures = FiguresOfStatus(1, status);
        const bool ts = payload == StreamPayload::MpegTs || payload == StreamPayload::MpegTsOverRtp;
        EXPECT_EQ(figures.Indicators, ts ? std::optional(status.Indicators) : std::nullopt)
            << StreamPayloadName(payload);
        EXPECT_EQ(figures.Mdi, ts ? std::optional(status.Mdi) : std::nullopt) << StreamPayloadName(payload);
    }
    // The loop left the payload at NoSequenceNumbers, so these last figures are shown to be
    // carried even where the indicators and MDI are withheld.
    const ChannelFigures figures = FiguresOfStatus(1, status);
    EXPECT_EQ(figures.UnexplainedContinuityErrors, 1u);
    EXPECT_EQ(figures.LastAlarm, status.LastAlarm);
    EXPECT_EQ(figures.Services, status.Services);
    EXPECT_TRUE(figures.DroppedByHostIsBound);
}

} // namespace
