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
    int64_t ArrivalNs;
};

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
            deliveries.push_back({leg, static_cast<uint16_t>(datagram.Place), arrivalNs});
            previousNs = arrivalNs;
        }
    }
    std::stable_sort(deliveries.begin(), deliveries.end(),
        [](const Delivery& a, const Delivery& b) { return a.ArrivalNs < b.ArrivalNs; });
    return deliveries;
}

// Notes each delivery, and checks after each that no count fell and that at most
// the one datagram was added.
void feed(PairMerge& merge, const std::vector<Delivery>& deliveries)
{
    for (const Delivery& delivery : deliveries) {
        const PairCounts before = merge.Counts();
        merge.Note(delivery.Leg, delivery.Sequence, delivery.ArrivalNs);
        const PairCounts after = merge.Counts();
        ASSERT_GE(after.Datagrams, before.Datagrams);
        ASSERT_LE(after.Datagrams, before.Datagrams + 1);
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
}

constexpr int64_t lag450Ms = 450 * msNs; // 4,500 datagrams
constexpr uint64_t wrap = 65536;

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
            0, {1950, 50, {400, 50}}}),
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

// Leg 2 goes silent after 2999 and comes back at 15000: it is waited for no longer
// than QuietNs, then merged again.
TEST(PairMerge, SilentLegIsNotWaitedForAndIsMergedAgainWhenItComesBack)
{
    const std::vector<Delivery> deliveries
        = arrivals({run(1000, 17999) + run(18010, 20999), run(1000, 2999) + run(15000, 20999)}, 0);
    // Leg 2 is quiet from leg 1's 12999 on, which arrives QuietNs after leg 2's 2999.
    static_assert(PairMerge::QuietNs == (12999 - 2999) * nsPerDatagram);
    const auto quietFrom = std::find_if(
        deliveries.begin(), deliveries.end(), [](const Delivery& delivery) { return delivery.Sequence == 12999; });
    PairMerge merge;
    feed(merge, {deliveries.begin(), quietFrom});
    expectCounts(merge.Counts(), {12999 - 1000, 0, {0, 0}});
    feed(merge, {quietFrom, quietFrom + 1});
    // Settled up to the reorder window below leg 1's highest.
    expectCounts(merge.Counts(), {12999 - 1000 + 1, 0, {12899 - 3000, 0}});

    feed(merge, {quietFrom + 1, deliveries.end()});
    merge.Settle(deliveries.back().ArrivalNs, true);
    expectCounts(merge.Counts(), {20000, 0, {15000 - 3000, 10}});
}

TEST(PairMerge, LegThatNeverDeliversIsQuietAfterThePairsFirstDatagram)
{
    const std::vector<Delivery> deliveries = arrivals({run(1000, 13000), {}}, 0);
    const auto quietFrom = deliveries.begin() + 10000; // 1000 + 10000 arrives QuietNs after 1000
    PairMerge merge;
    feed(merge, {deliveries.begin(), quietFrom});
    expectCounts(merge.Counts(), {10000, 0, {0, 0}});
    feed(merge, {quietFrom, quietFrom + 1});
    expectCounts(merge.Counts(), {10001, 0, {10000 - 100, 0}});
}

TEST(PairMerge, SettlesByTimeAloneAndAllWhenOver)
{
    const std::vector<Delivery> deliveries = arrivals({run(10, 500), run(10, 300)}, 0);
    PairMerge merge;
    feed(merge, deliveries);
    const int64_t leg2LastNs = 300 * nsPerDatagram;
    const int64_t leg1LastNs = 500 * nsPerDatagram;

    merge.Settle(leg2LastNs + PairMerge::QuietNs - 1, false);
    expectCounts(merge.Counts(), {491, 0, {0, 0}});
    // Leg 2 quiet: leg 1 is waited for only within the reorder window.
    merge.Settle(leg2LastNs + PairMerge::QuietNs, false);
    expectCounts(merge.Counts(), {491, 0, {400 - 301, 0}});
    merge.Settle(leg1LastNs + PairMerge::QuietNs, false);
    expectCounts(merge.Counts(), {491, 0, {200, 0}});
    merge.Settle(leg1LastNs + PairMerge::QuietNs, true);
    expectCounts(merge.Counts(), {491, 0, {200, 0}});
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
    merge.Settle(5 * PairMerge::QuietNs, true);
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
