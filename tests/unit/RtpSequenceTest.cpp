#include "engine/RtpSequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t SourceA = 0xA;
constexpr uint32_t SourceB = 0xB;

struct Datagram {
    uint16_t Number;
    uint32_t Ssrc = SourceA;
};
using Datagrams = std::vector<Datagram>;

// From first to last, inclusive, through the wrap at 65535 when last is smaller.
Datagrams run(uint32_t first, uint32_t last, uint32_t ssrc = SourceA)
{
    Datagrams datagrams;
    for (uint32_t number = first; number <= last; ++number)
        datagrams.push_back({static_cast<uint16_t>(number), ssrc});
    return datagrams;
}

Datagrams operator+(Datagrams head, const Datagrams& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct Outcome {
    uint64_t Lost = 0;
    uint64_t Expected = 0;
    uint64_t OutOfOrder = 0;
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

class RtpSequenceCount : public testing::TestWithParam<SequenceCase> { };

TEST_P(RtpSequenceCount, CountsWhatIsMissingLateAndRepeated)
{
    RtpSequence sequence;
    for (const Datagram& datagram : GetParam().datagrams)
        UpdateRtpSequence(sequence, datagram.Ssrc, datagram.Number);
    const Outcome& outcome = GetParam().outcome;
    EXPECT_EQ(RtpLost(sequence), outcome.Lost);
    EXPECT_EQ(RtpExpected(sequence), outcome.Expected);
    EXPECT_EQ(sequence.OutOfOrder, outcome.OutOfOrder);
    EXPECT_EQ(sequence.Duplicates, outcome.Duplicates);
    EXPECT_EQ(sequence.Restarts, outcome.Restarts);
    EXPECT_EQ(sequence.Pending.Count, outcome.Gap.Count);
    if (outcome.Gap.Count > 0) {
        EXPECT_EQ(sequence.Pending.FirstSequence, outcome.Gap.FirstSequence);
        EXPECT_EQ(sequence.Pending.LastSequence, outcome.Gap.LastSequence);
    }
}

// Each outcome: lost, expected, out of order, duplicates, restarts, then the gap (count, first, last).
// The first datagram only starts probation; the count begins with the second.
INSTANTIATE_TEST_SUITE_P(Sequences, RtpSequenceCount,
    testing::Values(SequenceCase{"Whole", run(1000, 1099), {0, 99}},
        SequenceCase{"WholeThroughTheWrapAt65535", run(65530, 65535 + 10), {0, 15}},
        SequenceCase{"ThreeWraps", run(0, 3 * 65536 + 100), {0, 3 * 65536 + 100}},
        SequenceCase{"OneLost", run(10, 14) + run(16, 20), {1, 10, 0, 0, 0, {1, 15, 15}}},
        SequenceCase{
            "LostAcrossTheWrap", run(65530, 65534) + run(65536 + 1, 65536 + 5), {2, 11, 0, 0, 0, {2, 65535, 0}}},
        SequenceCase{"TwoGapsMerged", run(10, 12) + run(15, 20) + run(30, 31), {11, 21, 0, 0, 0, {11, 13, 29}}},
        SequenceCase{"GapJustWithinMaxDropout", run(10, 20) + run(20 + 2999, 20 + 3000),
            {2998, 3010, 0, 0, 0, {2998, 21, 3018}}},
        // A late datagram is no longer lost, but its gap was said when the sequence moved past.
        SequenceCase{"Reordered", run(10, 12) + Datagrams{{14}, {13}} + run(15, 16), {0, 6, 1, 0, 0, {1, 13, 13}}},
        SequenceCase{"ReorderedAcrossTheWrap", run(65530, 65534) + Datagrams{{0}, {65535}} + run(1, 3),
            {0, 9, 1, 0, 0, {1, 65535, 65535}}},
        SequenceCase{"DuplicateOfTheNewest", run(10, 12) + Datagrams{{12}} + run(13, 14), {0, 4, 0, 1}},
        SequenceCase{"DuplicateOfAnOlderOne", run(10, 60) + Datagrams{{30}}, {0, 50, 0, 1}},
        SequenceCase{"LateThenDuplicated", run(10, 14) + Datagrams{{16}, {15}, {15}}, {0, 6, 1, 1, 0, {1, 15, 15}}},
        SequenceCase{"DuplicateAfterManyWraps", run(0, 2 * 65536 + 10) + Datagrams{{5}}, {0, 2 * 65536 + 10, 0, 1}},
        // A datagram skipped while on probation is not claimed lost: the count had not begun.
        SequenceCase{"ProbationRestartsOnAGap", Datagrams{{5}, {7}, {8}, {9}}, {0, 2}},
        SequenceCase{"OnProbationAfterOneDatagram", Datagrams{{5}}, {}},
        SequenceCase{"ProbationRestartsOnANewSsrc", Datagrams{{5}, {6, SourceB}, {7, SourceB}, {8, SourceB}}, {0, 2}},
        SequenceCase{"LateFromBeforeTheCountBegan", run(5, 8) + Datagrams{{4}}, {0, 3, 1}},
        SequenceCase{"LateFromBeforeTheCountBeganAcrossTheWrap", run(65534, 65536 + 1) + Datagrams{{65533}}, {0, 3, 1}},
        // A large jump is a restart of the sender only when the next datagram follows it.
        SequenceCase{"StrayJumpIgnored", run(10, 20) + Datagrams{{40000}} + run(21, 30), {0, 20}},
        SequenceCase{"LargeJumpResynchronised", run(10, 20) + run(40000, 40010), {0, 10, 0, 0, 1}},
        SequenceCase{
            "LossBeforeAJumpIsKept", run(10, 14) + run(16, 20) + run(40000, 40010), {1, 10, 0, 0, 1, {1, 15, 15}}},
        SequenceCase{"TooLateIsAStray", run(10, 300) + Datagrams{{150}}, {0, 290}},
        SequenceCase{"NewSsrcTakenWhenItsNextFollows", run(10, 20) + run(500, 510, SourceB), {0, 10, 0, 0, 1}},
        SequenceCase{"StraySsrcIgnored", run(10, 20) + Datagrams{{21, SourceB}} + run(21, 30), {0, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
