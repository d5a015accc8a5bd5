#include "stream/PairMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

// A stream paced at 10,000 datagrams a second: a datagram arrives when its place in
// the stream says, unless told otherwise.
constexpr int64_t nsPerDatagram = 100'000;
constexpr int64_t msNs = 1'000'000;

struct Datagram {
    uint64_t Place; // the extended sequence number: the wire's is its low 16 bits
    int64_t ShiftNs = 0; // off where the pace puts it
};
using Datagrams = std::vector<Datagram>;
using Legs = std::array<Datagrams, 2>;

// From first to last, inclusive.
Datagrams run(uint64_t first, uint64_t last, int64_t shiftNs = 0)
{
    Datagrams datagrams;
    for (uint64_t place = first; place <= last; ++place)
        datagrams.push_back({place, shiftNs});
    return datagrams;
}

Datagrams operator+(Datagrams head, const Datagrams& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct Delivery {
    int Leg;
    uint16_t Sequence;
    uint32_t Timestamp;
    int64_t ArrivalNs;
};

// 90 kHz, as video's, at the pace.
uint32_t timestampOf(uint64_t place)
{
    return static_cast<uint32_t>(place * 9);
}

// Both legs' datagrams in the order they arrive: each when the pace, its shift and
// its leg's delay put it, but never before the one before it on its leg.
std::vector<Delivery> arrivals(const Legs& legs, int64_t leg2DelayNs)
{
    std::vector<Delivery> deliveries;
    for (int leg = 0; leg < 2; ++leg) {
        int64_t previousNs = std::numeric_limits<int64_t>::min();
        for (const Datagram& datagram : legs[leg]) {
            const int64_t paceNs = static_cast<int64_t>(datagram.Place) * nsPerDatagram + datagram.ShiftNs;
            const int64_t arrivalNs = std::max(previousNs + 1, paceNs + (leg == 1 ? leg2DelayNs : 0));
            deliveries.push_back({leg, static_cast<uint16_t>(datagram.Place), timestampOf(datagram.Place), arrivalNs});
            previousNs = arrivalNs;
        }
    }
    std::stable_sort(deliveries.begin(), deliveries.end(),
        [](const Delivery& a, const Delivery& b) { return a.ArrivalNs < b.ArrivalNs; });
    return deliveries;
}

// Notes each delivery, and checks after each that no count fell and that at most
// two datagrams were added (one held back to see whether it starts its leg again, and it).
void feed(PairMerge& merge, const std::vector<Delivery>& deliveries)
{
    for (const Delivery& delivery : deliveries) {
        const PairCounts before = merge.Counts();
        merge.Note(delivery.Leg, delivery.Sequence, delivery.Timestamp, delivery.ArrivalNs);
        const PairCounts after = merge.Counts();
        ASSERT_GE(after.Datagrams, before.Datagrams);
        ASSERT_LE(after.Datagrams, before.Datagrams + 2);
        ASSERT_GE(after.LostAfterMerge, before.LostAfterMerge);
        ASSERT_GE(after.OnlyOn[0], before.OnlyOn[0]);
        ASSERT_GE(after.OnlyOn[1], before.OnlyOn[1]);
    }
}

void expectCounts(const PairCounts& counts, const PairCounts& expected)
{
    EXPECT_EQ(counts.Datagrams, expected.Datagrams);
    EXPECT_EQ(counts.LostAfterMerge, expected.LostAfterMerge);
    EXPECT_EQ(counts.OnlyOn[0], expected.OnlyOn[0]);
    EXPECT_EQ(counts.OnlyOn[1], expected.OnlyOn[1]);
}

struct MergeCase {
    const char* name;
    Legs legs;
    int64_t leg2DelayNs;
    PairCounts counts; // once the pair is over

    friend void PrintTo(const MergeCase& param, std::ostream* out) { *out << param.name; }
};

class PairMergeCount : public testing::TestWithParam<MergeCase> { };

TEST_P(PairMergeCount, CountsWhatTheReceiverHasAfterTheMerge)
{
    const std::vector<Delivery> deliveries = arrivals(GetParam().legs, GetParam().leg2DelayNs);
    PairMerge merge;
    feed(merge, deliveries);
    merge.Settle(deliveries.back().ArrivalNs, true);
    expectCounts(merge.Counts(), GetParam().counts);
    EXPECT_TRUE(merge.Mergeable());
}

constexpr int64_t lag450Ms = 450 * msNs; // 4,500 datagrams
constexpr uint64_t wrap = 65536;
constexpr int64_t boundDatagrams = PairMerge::MaxLagNs / nsPerDatagram;
// Each leg loses 35, 5 of them on both.
const Legs gapsOnBoth{run(1000, 1999) + run(2035, 39999), run(1000, 2029) + run(2065, 39999)};
constexpr PairCounts gapsOnBothCounts{39000 - 5, 5, {30, 30}};

// Each outcome: datagrams, lost after the merge, only on leg 1, only on leg 2.
INSTANTIATE_TEST_SUITE_P(Pairs, PairMergeCount,
    testing::Values(MergeCase{"IdenticalLegs", {run(1000, 2999), run(1000, 2999)}, 0, {2000, 0, {0, 0}}},
        // Each leg's gap is filled by the other.
        MergeCase{"DisjointGaps", {run(1000, 1099) + run(1150, 2999), run(1000, 1499) + run(1520, 2999)}, 0,
            {2000, 0, {20, 50}}},
        // 1100-1199 missing on leg 1, 1150-1249 on leg 2: 1150-1199 on neither.
        MergeCase{"OverlappingGaps", {run(1000, 1099) + run(1200, 2999), run(1000, 1149) + run(1250, 2999)}, 0,
            {1950, 50, {50, 50}}},
        MergeCase{"GapAtTheEndOfOneLeg", {run(1000, 2999), run(1000, 2949)}, 0, {2000, 0, {50, 0}}},
        MergeCase{"OneLegNeverDelivers", {run(1000, 2999), {}}, 0, {2000, 0, {2000, 0}}},
        MergeCase{"SecondLegLagging450Ms", {run(1000, 20999), run(1000, 20999)}, lag450Ms, {20000, 0, {0, 0}}},
        MergeCase{"FirstLegLagging300Ms", {run(1000, 20999), run(1000, 20999)}, -300 * msNs, {20000, 0, {0, 0}}},
        MergeCase{"LaggingLegWithGapsOnBoth", {run(1000, 2999) + run(3100, 9999), run(1000, 4999) + run(5010, 9999)},
            lag450Ms, {9000, 0, {10, 100}}},
        // Leg 1 passes 65535 to 0 while leg 2 is still at 65530.
        MergeCase{"WrapOnOneLegFirst", {run(65400, wrap + 300), run(65400, wrap + 300)}, 5 * nsPerDatagram,
            {wrap + 300 - 65400 + 1, 0, {0, 0}}},
        MergeCase{"WrapWithALaggingLegAndAGapAcrossIt",
            {run(60000, 65529) + run(wrap + 10, wrap + 10000), run(60000, wrap + 10000)}, lag450Ms,
            {wrap + 10000 - 60000 + 1, 0, {0, 16}}},
        // A lagging leg's numbers from before the first seen extend the start down.
        MergeCase{
            "LaggingLegStartsBelowTheFirstSeen", {run(1000, 9999), run(900, 9999)}, lag450Ms, {9100, 0, {0, 100}}},
        // 100 comes 80 places late, within the reorder window.
        MergeCase{"ReorderedWithinALeg",
            {run(10, 99) + run(101, 180) + Datagrams{{100}} + run(181, 400), run(10, 99) + run(101, 400)}, 0,
            {391, 0, {1, 0}}},
        MergeCase{"ReorderedAcrossTheLegs",
            {run(10, 99) + run(101, 400), run(10, 99) + run(101, 180) + Datagrams{{100}} + run(181, 400)}, 0,
            {391, 0, {0, 1}}},
        // 100 comes 150 places late: settled as lost before, and not counted again.
        MergeCase{"ReorderedPastTheWindow",
            {run(10, 99) + run(101, 250) + Datagrams{{100}} + run(251, 400), run(10, 99) + run(101, 400)}, 0,
            {390, 1, {0, 0}}},
        MergeCase{"Duplicates",
            {run(10, 20) + Datagrams{{15}, {20}, {20}} + run(21, 300), run(10, 300) + Datagrams{{300}, {12}}}, 0,
            {291, 0, {0, 0}}},
        MergeCase{"DuplicatesOfANumberOnOneLegOnly",
            {run(10, 300), run(10, 49) + run(51, 60) + Datagrams{{60}, {60}} + run(61, 300)}, 0, {291, 0, {1, 0}}},
        // A step of half the ring is the network losing the middle...
        MergeCase{"JumpOfHalfTheRing",
            {run(1000, 1999) + run(1999 + PairMerge::Ring / 2, 2999 + PairMerge::Ring / 2, -16384 * nsPerDatagram),
                run(1000, 1999) + run(1999 + PairMerge::Ring / 2, 2999 + PairMerge::Ring / 2, -16384 * nsPerDatagram)},
            0, {2001, PairMerge::Ring / 2 - 1, {0, 0}}},
        // ...one step further is the sender starting again: the gap is no loss.
        MergeCase{"RestartJump",
            {run(1000, 1999) + run(2000 + PairMerge::Ring / 2, 2999 + PairMerge::Ring / 2, -16384 * nsPerDatagram),
                run(1000, 1999) + run(2000 + PairMerge::Ring / 2, 2999 + PairMerge::Ring / 2, -16384 * nsPerDatagram)},
            0, {2000, 0, {0, 0}}},
        MergeCase{"RestartJumpWithLossAfterIt",
            {run(1000, 1999) + run(30000, 30499, -28000 * nsPerDatagram) + run(30600, 30999, -28000 * nsPerDatagram),
                run(1000, 1999) + run(30000, 30549, -28000 * nsPerDatagram)},
            0, {1950, 50, {400, 50}}},
        // A leg behind by more than a second, and by the bound, is waited for.
        MergeCase{"SecondLegLagging1200Ms", gapsOnBoth, 1200 * msNs, gapsOnBothCounts},
        MergeCase{"FirstLegLagging1500Ms", gapsOnBoth, -1500 * msNs, gapsOnBothCounts},
        MergeCase{"SecondLegLaggingByTheBound", gapsOnBoth, PairMerge::MaxLagNs, gapsOnBothCounts},
        // The sender starts both legs again lower, and higher, with one leg lagging.
        MergeCase{"RestartLower",
            {run(30000, 30999) + run(10000, 10999, 21000 * nsPerDatagram),
                run(30000, 30999) + run(10000, 10999, 21000 * nsPerDatagram)},
            0, {2000, 0, {0, 0}}},
        MergeCase{"RestartLowerWithLossOnBothAfterIt",
            {run(30000, 30999) + run(10000, 10499, 21000 * nsPerDatagram) + run(10510, 10999, 21000 * nsPerDatagram),
                run(30000, 30999) + run(10000, 10499, 21000 * nsPerDatagram)
                    + run(10510, 10999, 21000 * nsPerDatagram)},
            0, {1990, 10, {0, 0}}},
        MergeCase{"RestartLowerWithALaggingLeg",
            {run(30000, 39999) + run(10000, 19999, 30000 * nsPerDatagram),
                run(30000, 39999) + run(10000, 19999, 30000 * nsPerDatagram)},
            lag450Ms, {20000, 0, {0, 0}}},
        MergeCase{"RestartHigherWithALaggingLeg",
            {run(1000, 9999) + run(40000, 48999, -30000 * nsPerDatagram),
                run(1000, 9999) + run(40000, 48999, -30000 * nsPerDatagram)},
            lag450Ms, {18000, 0, {0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PairMerge, LaggingLegIsWaitedForAndItsSkewMeasured)
{
    PairMerge merge;
    feed(merge, arrivals({run(1000, 20999), run(1000, 20999)}, lag450Ms));
    // While the pair flows: nothing settled as lost or on one leg only.
    expectCounts(merge.Counts(), {20000, 0, {0, 0}});

    const PairSkew skew = merge.TakeSkew();
    EXPECT_EQ(skew.Samples, 20000u);
    EXPECT_EQ(skew.MeanNs(), static_cast<double>(lag450Ms));
    EXPECT_EQ(skew.LargestNs, lag450Ms);
    EXPECT_STREQ(SkewClassOf(skew.LargestNs), "C");
}

TEST(PairMerge, SkewIsLegTwoMinusLegOneAndItsLargestKeepsItsSign)
{
    // Leg 2 a millisecond after leg 1, but its 50 7.05 ms late, and leg 1's 60 9.05 ms late.
    const Legs legs{run(10, 59) + run(61, 150) + Datagrams{{60, 9'050'000}} + run(151, 199),
        run(10, 49, msNs) + run(51, 110, msNs) + Datagrams{{50, 7'050'000}} + run(111, 199, msNs)};
    PairMerge merge;
    feed(merge, arrivals(legs, 0));
    expectCounts(merge.Counts(), {190, 0, {0, 0}});
    const PairSkew skew = merge.TakeSkew();
    EXPECT_EQ(skew.Samples, 190u);
    EXPECT_EQ(skew.SumNs, static_cast<double>(188 * msNs + 7'050'000 - 8'050'000));
    EXPECT_EQ(skew.LargestNs, -8'050'000);
}

TEST(PairMerge, TakingTheSkewStartsANewSpan)
{
    const std::vector<Delivery> deliveries = arrivals({run(10, 109), run(10, 109)}, 2 * msNs);
    PairMerge merge;
    const auto half = deliveries.begin() + static_cast<std::ptrdiff_t>(deliveries.size() / 2);
    feed(merge, {deliveries.begin(), half});
    const uint64_t firstSamples = merge.TakeSkew().Samples;
    feed(merge, {half, deliveries.end()});
    const PairSkew second = merge.TakeSkew();
    EXPECT_EQ(firstSamples + second.Samples, 100u);
    EXPECT_GT(second.Samples, 0u);
    EXPECT_EQ(second.MeanNs(), static_cast<double>(2 * msNs));

    const PairSkew none = merge.TakeSkew();
    EXPECT_EQ(none.Samples, 0u);
    EXPECT_FALSE(none.MeanNs().has_value());
    EXPECT_EQ(none.LargestNs, 0);
}

TEST(PairMerge, CopiesOnTheSameLegGiveNoSkewSample)
{
    PairMerge merge;
    feed(merge,
        arrivals(
            {run(10, 20) + Datagrams{{15}, {20}, {20}} + run(21, 300), run(10, 300) + Datagrams{{300}, {300}}}, 0));
    EXPECT_EQ(merge.TakeSkew().Samples, 291u);
}

TEST(PairMerge, LateCopyOfASettledNumberGivesSkewButNoCount)
{
    // Leg 2's 100 comes 150 places late, after it was settled as on leg 1 only.
    PairMerge merge;
    feed(merge, arrivals({run(10, 400), run(10, 99) + run(101, 250) + Datagrams{{100}} + run(251, 400)}, 0));
    expectCounts(merge.Counts(), {391, 0, {1, 0}});
    const PairSkew skew = merge.TakeSkew();
    EXPECT_EQ(skew.Samples, 391u);
    EXPECT_EQ(skew.LargestNs, 150 * nsPerDatagram + 1);
}

TEST(PairMerge, LegLaggingBeyondTheBoundIsNotWaitedForAndIsSaidSo)
{
    PairMerge merge;
    const std::vector<Delivery> deliveries = arrivals(gapsOnBoth, PairMerge::MaxLagNs + 100 * nsPerDatagram);
    feed(merge, deliveries);
    merge.Settle(deliveries.back().ArrivalNs, true);
    // Every number of leg 2 came after it was settled: as on leg 1 only, or as lost.
    expectCounts(merge.Counts(), {39000 - 35, 35, {39000 - 35, 0}});
    EXPECT_TRUE(merge.LagBeyondBound());
    EXPECT_EQ(SkewClassOf(merge.TakeSkew().LargestNs), nullptr);

    PairMerge within;
    feed(within, arrivals(gapsOnBoth, PairMerge::MaxLagNs));
    EXPECT_FALSE(within.LagBeyondBound());
}

// Leg 2 goes silent after 2999 and comes back at 35000: it is waited for no longer
// than MaxLagNs, then merged again.
TEST(PairMerge, SilentLegIsWaitedForTheBoundAndIsMergedAgainWhenItComesBack)
{
    const std::vector<Delivery> deliveries
        = arrivals({run(1000, 37999) + run(38010, 40999), run(1000, 2999) + run(35000, 40999)}, 0);
    // Leg 1's 23000 arrives just more than the bound after leg 2's last, 2999, and leg 1's 3000.
    static_assert(boundDatagrams == 20000);
    const auto pastTheBound = std::find_if(
        deliveries.begin(), deliveries.end(), [](const Delivery& delivery) { return delivery.Sequence == 23001; });
    PairMerge merge;
    feed(merge, {deliveries.begin(), pastTheBound});
    expectCounts(merge.Counts(), {23001 - 1000, 0, {0, 0}});
    feed(merge, {pastTheBound, pastTheBound + 1});
    expectCounts(merge.Counts(), {23001 - 1000 + 1, 0, {1, 0}});

    feed(merge, {pastTheBound + 1, deliveries.end()});
    merge.Settle(deliveries.back().ArrivalNs, true);
    expectCounts(merge.Counts(), {40000, 0, {35000 - 3000, 10}});
    EXPECT_FALSE(merge.LagBeyondBound());
}

TEST(PairMerge, LegThatNeverDeliversIsWaitedForTheBound)
{
    const std::vector<Delivery> deliveries = arrivals({run(1000, 23000), {}}, 0);
    const auto pastTheBound = deliveries.begin() + boundDatagrams + 1; // 1000's arrival and the bound past
    PairMerge merge;
    feed(merge, {deliveries.begin(), pastTheBound});
    expectCounts(merge.Counts(), {boundDatagrams + 1, 0, {0, 0}});
    feed(merge, {pastTheBound, pastTheBound + 1});
    expectCounts(merge.Counts(), {boundDatagrams + 2, 0, {1, 0}});
}

TEST(PairMerge, SettlesByTimeAloneAndAllWhenOver)
{
    const std::vector<Delivery> deliveries = arrivals({run(10, 500), run(10, 300)}, 0);
    PairMerge merge;
    feed(merge, deliveries);
    // Leg 1 is waited for within the reorder window, then for the bound.
    merge.Settle(301 * nsPerDatagram + PairMerge::MaxLagNs, false);
    expectCounts(merge.Counts(), {491, 0, {0, 0}});
    merge.Settle(400 * nsPerDatagram + PairMerge::MaxLagNs + 1, false);
    expectCounts(merge.Counts(), {491, 0, {400 - 300, 0}});
    merge.Settle(500 * nsPerDatagram + PairMerge::MaxLagNs + 1, false);
    expectCounts(merge.Counts(), {491, 0, {200, 0}});
    merge.Settle(500 * nsPerDatagram + PairMerge::MaxLagNs + 1, true);
    expectCounts(merge.Counts(), {491, 0, {200, 0}});
}

// The same content under numbers 1000 apart: the same number carries other timestamps.
TEST(PairMerge, LegsWithOffsetNumbersAreNotMergeable)
{
    std::vector<Delivery> deliveries = arrivals({run(1000, 3999), run(1000, 3999)}, 0);
    for (Delivery& delivery : deliveries)
        if (delivery.Leg == 1)
            delivery.Sequence = static_cast<uint16_t>(delivery.Sequence + 1000);
    PairMerge merge;
    feed(merge, deliveries);
    EXPECT_FALSE(merge.Mergeable());
    const PairCounts counts = merge.Counts();
    EXPECT_LT(counts.Datagrams, 3000u);
    merge.Settle(deliveries.back().ArrivalNs, true);
    expectCounts(merge.Counts(), counts);
}

// A number takes the slot of the one a ring below it, which is settled first.
TEST(PairMerge, RingSettlesTheSlotItTakes)
{
    PairMerge merge;
    for (uint64_t place = 0; place <= PairMerge::Ring; ++place)
        merge.Note(0, static_cast<uint16_t>(1000 + place), timestampOf(place), 0);
    expectCounts(merge.Counts(), {PairMerge::Ring + 1, 0, {1, 0}});
    merge.Settle(0, true);
    expectCounts(merge.Counts(), {PairMerge::Ring + 1, 0, {PairMerge::Ring + 1, 0}});
}

TEST(PairMerge, OverSettlesWhatTimeHasNot)
{
    PairMerge merge;
    feed(merge, arrivals({run(10, 400) + run(451, 500), run(10, 400) + run(426, 500)}, 0));
    expectCounts(merge.Counts(), {466, 0, {0, 0}});
    merge.Settle(500 * nsPerDatagram, true);
    expectCounts(merge.Counts(), {466, 25, {0, 25}});
}

TEST(PairMerge, NothingNotedNothingCounted)
{
    PairMerge merge;
    merge.Settle(5 * PairMerge::MaxLagNs, true);
    expectCounts(merge.Counts(), {});
    EXPECT_EQ(merge.TakeSkew().Samples, 0u);
}

struct SkewClassCase {
    const char* name;
    int64_t skewNs;
    const char* skewClass;

    friend void PrintTo(const SkewClassCase& param, std::ostream* out) { *out << param.name; }
};

class SkewClass : public testing::TestWithParam<SkewClassCase> { };

TEST_P(SkewClass, IsTheClassTheMagnitudeFallsIn)
{
    const char* skewClass = SkewClassOf(GetParam().skewNs);
    if (GetParam().skewClass == nullptr)
        EXPECT_EQ(skewClass, nullptr);
    else
        EXPECT_STREQ(skewClass, GetParam().skewClass);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, SkewClass,
    testing::Values(SkewClassCase{"None", 0, "A"}, SkewClassCase{"TenMs", 10 * msNs, "A"},
        SkewClassCase{"MinusTenMs", -10 * msNs, "A"}, SkewClassCase{"JustPastTenMs", 10 * msNs + 1, "B"},
        SkewClassCase{"JustPastMinusTenMs", -10 * msNs - 1, "B"}, SkewClassCase{"FiftyMs", 50 * msNs, "B"},
        SkewClassCase{"JustPastFiftyMs", 50 * msNs + 1, "C"},
        SkewClassCase{"MinusFourHundredFiftyMs", -450 * msNs, "C"},
        SkewClassCase{"JustPastFourHundredFiftyMs", 450 * msNs + 1, nullptr},
        SkewClassCase{"MostNegative", std::numeric_limits<int64_t>::min(), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
