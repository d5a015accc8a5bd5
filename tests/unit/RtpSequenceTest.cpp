#include "stream/RtpSequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A datagram of a stream paced at 1,000 a second with a 90 kHz clock: its timestamp
// and arrival follow its place in the stream unless said otherwise.
struct Datagram {
    uint64_t Place; // the extended sequence number: the wire's is its low 16 bits
    int64_t TimestampShift = 0; // ticks off where the pace puts it
    uint64_t SocketDrops = 0;
};
using Datagrams = std::vector<Datagram>;

constexpr uint32_t ticksPerDatagram = 90;
constexpr int64_t nsPerDatagram = 1'000'000;

RtpArrival arrivalOf(const Datagram& datagram)
{
    return {static_cast<uint16_t>(datagram.Place),
        static_cast<uint32_t>(static_cast<int64_t>(datagram.Place * ticksPerDatagram) + datagram.TimestampShift),
        static_cast<int64_t>(datagram.Place) * nsPerDatagram, datagram.SocketDrops};
}

// From first to last, inclusive; socketDrops is the socket's count so far.
Datagrams run(uint64_t first, uint64_t last, uint64_t socketDrops = 0)
{
    Datagrams datagrams;
    for (uint64_t place = first; place <= last; ++place)
        datagrams.push_back({place, 0, socketDrops});
    return datagrams;
}

Datagrams operator+(Datagrams head, const Datagrams& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct Outcome {
    uint64_t Received = 0;
    uint64_t Lost = 0;
    uint64_t OutOfOrder = 0;
    uint64_t Late = 0;
    uint64_t Duplicates = 0;
    uint64_t Restarts = 0;
    RtpGap Gap = {};
};

struct SequenceCase {
    const char* name;
    Datagrams datagrams;
    Outcome outcome;

    friend void PrintTo(const SequenceCase& param, std::ostream* out) { *out << param.name; }
};

RtpSequence sequenceOf(const Datagrams& datagrams)
{
    RtpSequence sequence;
    for (const Datagram& datagram : datagrams)
        UpdateRtpSequence(sequence, arrivalOf(datagram));
    return sequence;
}

void expectOutcome(const RtpSequence& sequence, const Outcome& outcome)
{
    EXPECT_EQ(sequence.Counts.Received, outcome.Received);
    EXPECT_EQ(sequence.Counts.Lost, outcome.Lost);
    EXPECT_EQ(sequence.Counts.OutOfOrder, outcome.OutOfOrder);
    EXPECT_EQ(sequence.Counts.Late, outcome.Late);
    EXPECT_EQ(sequence.Counts.Duplicates, outcome.Duplicates);
    EXPECT_EQ(sequence.Counts.Restarts, outcome.Restarts);
    // Told, or to be told once the gap has ended.
    RtpGap gap = sequence.Pending;
    MergeRtpGap(gap, sequence.Open);
    EXPECT_EQ(gap.Count, outcome.Gap.Count);
    if (outcome.Gap.Count > 0) {
        EXPECT_EQ(gap.FirstSequence, outcome.Gap.FirstSequence);
        EXPECT_EQ(gap.LastSequence, outcome.Gap.LastSequence);
    }
}

class RtpSequenceCount : public testing::TestWithParam<SequenceCase> { };

// The figures while the stream still flows: loss only past the reorder window.
TEST_P(RtpSequenceCount, CountsWhatIsLostLateOutOfOrderAndRepeated)
{
    expectOutcome(sequenceOf(GetParam().datagrams), GetParam().outcome);
}

constexpr int64_t notFollowing = 123'456'789;

// Each outcome: received, lost, out of order, late, duplicates, restarts, then the
// gap (count, first, last). The first datagram only starts probation; the count
// begins with the second.
INSTANTIATE_TEST_SUITE_P(Sequences, RtpSequenceCount,
    testing::Values(SequenceCase{"Whole", run(1000, 1099), {99}},
        SequenceCase{"WholeThroughTheWrapAt65535", run(65530, 65535 + 10), {15}},
        SequenceCase{"ThreeWraps", run(0, 3 * 65536 + 100), {3 * 65536 + 100}},
        // Within the window a missing datagram may still come.
        SequenceCase{"MissingWithinTheWindow", run(10, 14) + run(16, 115), {104}},
        SequenceCase{"MissingJustPastTheWindow", run(10, 14) + run(16, 116), {105, 1, 0, 0, 0, 0, {1, 15, 15}}},
        SequenceCase{
            "LostAcrossTheWrap", run(65530, 65534) + run(65536 + 1, 65536 + 200), {204, 2, 0, 0, 0, 0, {2, 65535, 0}}},
        SequenceCase{"OutOfOrderAtTheWindowsEdge", run(10, 14) + run(16, 115) + Datagrams{{15}}, {105, 0, 1}},
        SequenceCase{
            "LateJustPastTheWindow", run(10, 14) + run(16, 116) + Datagrams{{15}}, {105, 1, 0, 1, 0, 0, {1, 15, 15}}},
        SequenceCase{"TwoSwapped", run(10, 12) + Datagrams{{14}, {13}} + run(15, 200), {190, 0, 1}},
        SequenceCase{"EightyPlacesLate", run(10, 99) + run(101, 180) + Datagrams{{100}} + run(181, 400), {390, 0, 1}},
        SequenceCase{"DuplicateOfTheNewest", run(10, 12) + Datagrams{{12}} + run(13, 14), {4, 0, 0, 0, 1}},
        SequenceCase{"DuplicateAThousandBack", run(10, 2000) + Datagrams{{1000}}, {1990, 0, 0, 0, 1}},
        SequenceCase{"DuplicateAsFarBackAsRemembered", run(10, 5000) + Datagrams{{5000 - 4095}}, {4990, 0, 0, 0, 1}},
        SequenceCase{"LateThenDuplicated", run(10, 14) + run(16, 116) + Datagrams{{15}, {15}},
            {105, 1, 0, 1, 1, 0, {1, 15, 15}}},
        // A datagram skipped while on probation is not claimed lost: the count had not begun.
        SequenceCase{"ProbationRestartsOnAGap", Datagrams{{5}, {7}, {8}, {9}}, {2}},
        SequenceCase{"OnProbationAfterOneDatagram", Datagrams{{5}}, {}},
        SequenceCase{"LateFromBeforeTheCountBegan", run(5, 8) + Datagrams{{4}}, {3, 0, 1}},
        // A.1's limit: a step below it is taken as it comes, whatever the timestamp.
        SequenceCase{"StepJustBelowTheDropoutLimit", run(10, 20) + Datagrams{{20 + 2999, notFollowing}},
            {11, 2898, 0, 0, 0, 0, {2898, 21, 2918}}},
        // At the limit, a jump the timestamp does not vouch for is a stray...
        SequenceCase{"StrayAtTheDropoutLimit", run(10, 20) + Datagrams{{20 + 3000, notFollowing}} + run(21, 30), {20}},
        // ...or, when the next datagram follows it, the sender starting again.
        SequenceCase{"RestartWhenTheNextFollows",
            run(10, 20) + Datagrams{{40000, notFollowing}, {40001, notFollowing}, {40002, notFollowing}},
            {12, 0, 0, 0, 0, 1}},
        // An outage: the stream went on while the network lost the middle.
        SequenceCase{
            "OutageCountedWhole", run(1000, 4999) + run(9000, 12000), {7000, 4000, 0, 0, 0, 0, {4000, 5000, 8999}}},
        SequenceCase{"OutageJustPastTheDropoutLimit", run(1000, 2000) + run(2000 + 3001, 2000 + 3200),
            {1200, 3000, 0, 0, 0, 0, {3000, 2001, 5000}}},
        // This host's drops: the next gap is theirs, up to as many as were dropped.
        SequenceCase{"GapAfterHostDrops", run(10, 20) + Datagrams{{25, 0, 2}} + run(26, 200, 2),
            {186, 2, 0, 0, 0, 0, {2, 21, 22}}},
        SequenceCase{"HostDropsWithoutAGapBookNothing", run(10, 20) + Datagrams{{21, 0, 3}} + run(25, 200, 3),
            {187, 3, 0, 0, 0, 0, {3, 22, 24}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RtpSequence, HostDropsAreCountedApartFromTheNetworks)
{
    const RtpSequence sequence = sequenceOf(run(10, 20) + Datagrams{{25, 0, 2}} + run(26, 200, 2));
    EXPECT_EQ(sequence.Counts.LostByHost, 2u);
    EXPECT_EQ(sequence.Counts.Lost, 2u);
}

TEST(RtpSequence, AGapIsToldOnceItHasEnded)
{
    RtpSequence sequence = sequenceOf(run(10, 49) + run(55, 152));
    EXPECT_EQ(sequence.Counts.Lost, 2u) << "50 and 51 are past the window";
    EXPECT_EQ(sequence.Pending.Count, 0u) << "52 to 54 may still come";
    sequence = sequenceOf(run(10, 49) + run(55, 156));
    EXPECT_EQ(sequence.Counts.Lost, 5u);
    EXPECT_EQ(sequence.Pending.Count, 5u);
    EXPECT_EQ(sequence.Pending.FirstSequence, 50);
    EXPECT_EQ(sequence.Pending.LastSequence, 54);
}

TEST(RtpSequence, SettlingCountsWhatIsStillMissingOnce)
{
    RtpSequence sequence = sequenceOf(run(10, 14) + run(16, 20));
    EXPECT_EQ(sequence.Counts.Lost, 0u);
    SettleRtpSequence(sequence);
    EXPECT_EQ(sequence.Counts.Lost, 1u);
    SettleRtpSequence(sequence);
    EXPECT_EQ(sequence.Counts.Lost, 1u);
    UpdateRtpSequence(sequence, arrivalOf({15}));
    EXPECT_EQ(sequence.Counts.Late, 1u);
    EXPECT_EQ(sequence.Counts.Lost, 1u) << "a count never falls";
}

TEST(RtpSequence, OutageLongerThanTheSequenceSpaceIsEstimatedFromTheTimestamp)
{
    // The first comes back 4465 numbers on, the second a mere 6 on: only the
    // timestamp and the silence tell the cycles of the sequence that went by.
    for (const uint64_t outage : {70000u, 65536u + 5}) {
        const RtpSequence sequence = sequenceOf(run(0, 999) + run(1000 + outage, 1000 + outage + 200));
        EXPECT_EQ(sequence.Counts.Lost, outage);
        EXPECT_TRUE(sequence.Counts.Estimated);
        EXPECT_TRUE(sequence.Pending.Estimated || sequence.Open.Estimated);
        EXPECT_EQ(sequence.Counts.Restarts, 0u);
    }
}

TEST(RtpSequence, SecondCopyOfTheStreamIsDuplicatesOnly)
{
    Datagrams both = run(0, 199);
    for (uint64_t place = 200; place < 3000; ++place)
        both = both + Datagrams{{place}, {place - 200}};
    const RtpSequence sequence = sequenceOf(both);
    EXPECT_EQ(sequence.Counts.Lost, 0u);
    EXPECT_EQ(sequence.Counts.Late, 0u);
    // The copy of the first datagram, taken on probation only, comes as a stranger.
    EXPECT_EQ(sequence.Counts.Duplicates, 2800u - 1);
    EXPECT_EQ(sequence.Counts.OutOfOrder, 1u);
}

TEST(RtpSequence, JitterOfAStreamArrivingOnItsPaceIsZero)
{
    const RtpSequence sequence = sequenceOf(run(0, 1000));
    EXPECT_EQ(sequence.ClockRate, 90000);
    EXPECT_NEAR(sequence.JitterSeconds, 0, 1e-9);
}

TEST(RtpSequence, JitterFollowsArrivalsOffTheirPace)
{
    // Every other datagram 1 ms late: each transit differs from the last by 1 ms.
    RtpSequence sequence;
    for (uint64_t place = 0; place <= 2000; ++place) {
        RtpArrival arrival = arrivalOf({place});
        arrival.ArrivalNs += (place % 2) * 1'000'000;
        UpdateRtpSequence(sequence, arrival);
    }
    EXPECT_NEAR(sequence.JitterSeconds, 0.001, 0.0001);
}

} // namespace
