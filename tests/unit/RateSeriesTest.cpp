/*
 * Drives a RateSeries with samples at chosen times and compares the points it then holds. The
 * cases cover several samples in one second, the length of the history, a sample that comes too
 * late, and how skipped seconds are filled.
 */
#include "engine/RateSeries.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

RateSeries::Clock::time_point at(std::chrono::milliseconds sinceStart)
{
    // Far from the clock's epoch, as a real steady clock reading is.
    return RateSeries::Clock::time_point{} + 1000000s + sinceStart;
}

std::vector<double> points(const RateSeries& series)
{
    return {series.Points().begin(), series.Points().end()};
}

TEST(RateSeries, KeepsOnePointASecondTheLatestSampleOfEach)
{
    RateSeries series;
    // The base time is a whole second, so the offsets alone decide the second: 1 and 2 share
    // second 0 and 2 wins, 3 and 4 share second 1 and 4 wins, and 5 opens second 2.
    series.Add(at(0ms), 1);
    series.Add(at(500ms), 2);
    series.Add(at(1200ms), 3);
    series.Add(at(1999ms), 4);
    series.Add(at(2000ms), 5);
    EXPECT_EQ(points(series), (std::vector<double>{2, 4, 5}));
}

TEST(RateSeries, HoldsTheLast120Seconds)
{
    RateSeries series;
    for (int second = 0; second < 200; ++second)
        series.Add(at(second * 1000ms + 300ms), second);
    ASSERT_EQ(series.Points().size(), 120u);
    // Of seconds 0 to 199 the last 120 start at 199 - 119 = 80.
    EXPECT_EQ(series.Points().front(), 80);
    EXPECT_EQ(series.Points().back(), 199);
}

TEST(RateSeries, IgnoresASampleForAnEarlierSecond)
{
    RateSeries series;
    series.Add(at(3000ms), 7);
    series.Add(at(2500ms), 9);
    EXPECT_EQ(points(series), (std::vector<double>{7}));
}

struct GapCase {
    const char* name;
    std::chrono::milliseconds next;
    std::vector<double> points;

    friend void PrintTo(const GapCase& param, std::ostream* out) { *out << param.name; }
};

class RateSeriesGap : public testing::TestWithParam<GapCase> { };

// A late refresher tick leaves a second or two out: bridged. A longer gap means
// the refresher had stopped with every row idle: silence.
TEST_P(RateSeriesGap, FillsTheMissingSeconds)
{
    RateSeries series;
    series.Add(at(0ms), 10);
    series.Add(at(GetParam().next), 40);
    EXPECT_EQ(points(series), GetParam().points);
}

// One or two missing seconds lie on a straight line from 10 to 40: 25, or 20 and 30. From three
// missing on they are zeros.
INSTANTIATE_TEST_SUITE_P(Cases, RateSeriesGap,
    testing::Values(GapCase{"NextSecond", 1000ms, {10, 40}}, GapCase{"OneSecondMissed", 2000ms, {10, 25, 40}},
        GapCase{"TwoSecondsMissed", 3000ms, {10, 20, 30, 40}}, GapCase{"ThreeSecondsMissed", 4000ms, {10, 0, 0, 0, 40}},
        GapCase{"LongerThanTheHistory", 500000ms,
            [] {
                // The zeros and the new 40 fill all 120 places, so the old 10 has dropped out.
                std::vector<double> silence(119, 0);
                silence.push_back(40);
                return silence;
            }()}),
    [](const testing::TestParamInfo<GapCase>& info) { return info.param.name; });

} // namespace
