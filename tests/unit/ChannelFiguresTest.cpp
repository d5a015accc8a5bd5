#include "engine/ChannelFigures.h"
#include "metrics/Exposition.h"

#include <gtest/gtest.h>

namespace {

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
    status.LostInNetwork = 5;

    const ChannelFigures figures = FiguresOfStatus(1, status);
    EXPECT_EQ(figures.Payload, GetParam().payload);
    EXPECT_EQ(figures.LostInNetwork, GetParam().lost);
    const std::string exposed = Exposition({figures}, "0");
    EXPECT_EQ(exposed.find("velmira_lost_in_network_total{channel=\"1\"") != std::string::npos, GetParam().exposed)
        << exposed;
}

INSTANTIATE_TEST_SUITE_P(Payloads, WindowFigures,
    testing::Values(FiguresCase{"Rtp", StreamPayload::Rtp, 5, true},
        FiguresCase{"MpegTs", StreamPayload::MpegTs, 5, true},
        FiguresCase{"MpegTsOverRtp", StreamPayload::MpegTsOverRtp, 5, true},
        FiguresCase{"NoSequenceNumbers", StreamPayload::NoSequenceNumbers, std::nullopt, false},
        FiguresCase{"Recognising", StreamPayload::Recognising, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
