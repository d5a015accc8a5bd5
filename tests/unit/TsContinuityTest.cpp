/*
 * Feeds hand-built transport stream datagrams to ReadTsDatagram and checks the continuity figures
 * it leaves in a TsStream. Small builders make the datagrams, a table pairs each sequence with the
 * Outcome expected, and one parameterised test reads a sequence into a single stream before it
 * compares anything. The stream carries the counters from one datagram to the next, so the order
 * of the datagrams is part of each case. A second table checks which byte strings the two packet
 * predicates accept.
 */
#include "stream/TsStream.h"

#include "StreamDatagrams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace StreamDatagrams;

// Two PIDs, so that a case can interleave their counters or open a gap on both.
constexpr uint16_t Video = 0x100;
constexpr uint16_t Audio = 0x101;

using Datagram = std::vector<TsPacket>;

// One datagram per packet, counters from first on, payload only.
std::vector<Datagram> counters(std::vector<uint8_t> values, uint16_t pid = Video)
{
    std::vector<Datagram> datagrams;
    // Each packet gets a datagram of its own, so a sequence such as 0, 1, 5 is judged across
    // separate calls and not inside one.
    for (uint8_t value : values)
        datagrams.push_back({Packet(value, pid)});
    return datagrams;
}

// Joins two sequences with the tail read last. The order matters to GapsOnTwoPids, which expects
// the gap to name the PID of the head.
std::vector<Datagram> operator+(std::vector<Datagram> head, const std::vector<Datagram>& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Seven payload packets on the PID from the counter on.
Datagram full(uint8_t first, uint16_t pid = Video)
{
    Datagram packets;
    // The mask keeps the counter in its four bits: full(14) gives 14, 15, 0, 1, 2, 3, 4, so
    // full(5) follows it without a gap.
    for (uint8_t i = 0; i < 7; ++i)
        packets.push_back(Packet(static_cast<uint8_t>((first + i) & 0x0F), pid));
    return packets;
}

// The cases give it counter 9 between 0 and 1, so a reader that took its counter into account
// would report a loss.
TsPacket badSync(uint8_t counter, uint8_t sync = 0x46)
{
    TsPacket packet = Packet(counter);
    packet.Sync = sync;
    return packet;
}

// Keeps the counter and changes only the fill, which is what separates a false repeat from a true
// duplicate.
TsPacket otherBytes(uint8_t counter)
{
    TsPacket packet = Packet(counter);
    packet.Fill = 0x5A;
    return packet;
}

// Carries a counter out of sequence, like badSync, but with its sync byte intact, and the case
// expects no error from it.
TsPacket transportError(uint8_t counter)
{
    TsPacket packet = Packet(counter);
    packet.TransportError = true;
    return packet;
}

// What a case expects once its last datagram is read. Everything defaults to zero, so a case that
// names no outcome expects a clean stream. The order of the fields matters, as several cases fill
// them by position: {1, 7, 0, {7, Video, false}} is one error, seven packets lost, no sync byte
// error and a gap of seven.
struct Outcome {
    uint64_t ContinuityErrors = 0;
    uint64_t Lost = 0;
    uint64_t SyncByteErrors = 0;
    TsGap Gap = {};
    uint64_t DuplicatePackets = 0;
    uint64_t WithoutLoss = 0; // errors that skipped no packet
};

struct ContinuityCase {
    const char* name;
    std::vector<Datagram> datagrams;
    Outcome outcome = {};

    // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of
    // its contents.
    friend void PrintTo(const ContinuityCase& param, std::ostream* out) { *out << param.name; }
};

class TsContinuityCount : public testing::TestWithParam<ContinuityCase> { };

TEST_P(TsContinuityCount, CountsBrokenCountersAndMissingPackets)
{
    TsStream stream;
    uint64_t packets = 0;
    uint64_t withoutLoss = 0;
    for (const Datagram& datagram : GetParam().datagrams) {
        const Bytes bytes = Ts(datagram);
        // Holds for the datagrams with a wrong sync byte too, as the cases put that byte in a
        // later packet and not in the first.
        ASSERT_TRUE(HasTsPacketShape(bytes));
        // The return value is summed over the datagrams and compared with WithoutLoss, so an error
        // that skipped no packet is told apart from a loss.
        withoutLoss += ReadTsDatagram(stream, bytes, 0, 0, {});
        packets += datagram.size();
    }
    const Outcome& outcome = GetParam().outcome;
    const TsContinuity& continuity = stream.Continuity;
    // Counts every packet sent, including those with a bad sync byte, a transport error or the
    // null PID.
    EXPECT_EQ(stream.Packets, packets);
    EXPECT_EQ(IndicatorsOf(stream).ContinuityErrors, outcome.ContinuityErrors);
    EXPECT_EQ(continuity.LostPackets, outcome.Lost);
    EXPECT_EQ(IndicatorsOf(stream).SyncByteErrors, outcome.SyncByteErrors);
    EXPECT_EQ(continuity.DuplicatePackets, outcome.DuplicatePackets);
    EXPECT_EQ(withoutLoss, outcome.WithoutLoss);
    // Nothing clears the pending gap between datagrams, so it adds up: counters 0, 2, 5 miss one
    // packet and then two, which makes three.
    EXPECT_EQ(continuity.Pending.Count, outcome.Gap.Count);
    // Without a gap the PID and the flag have no expected value, so they are left unchecked.
    if (outcome.Gap.Count > 0) {
        EXPECT_EQ(continuity.Pending.Pid, outcome.Gap.Pid);
        EXPECT_EQ(continuity.Pending.OtherPids, outcome.Gap.OtherPids);
    }
}

// The loss expected is the distance from the next counter due to the one found, modulo 16. After
// 5, 6 the next due is 7, so finding 4 gives 4 − 7 = −3, which is 13 lost.
INSTANTIATE_TEST_SUITE_P(Counters, TsContinuityCount,
    testing::Values(ContinuityCase{"InOrderThroughTheWrap", counters({13, 14, 15, 0, 1, 2})},
        ContinuityCase{"FirstPacketOfAPidStartsAnywhere", counters({9, 10})},
        ContinuityCase{"FullDatagrams", {full(0), full(7), full(14), full(5)}},
        ContinuityCase{"WholeDatagramLost", {full(0), full(14)}, {1, 7, 0, {7, Video, false}}},
        ContinuityCase{"OnePacketLostInAFullDatagram",
            {full(0), {Packet(7), Packet(8), Packet(9), Packet(11), Packet(12), Packet(13), Packet(14)}},
            {1, 1, 0, {1, Video, false}}},
        ContinuityCase{"JumpWithoutDiscontinuity", counters({0, 1, 5}), {1, 3, 0, {3, Video, false}}},
        ContinuityCase{"CounterGoingBackIsLossMod16", counters({5, 6, 4}), {1, 13, 0, {13, Video, false}}},
        // Adaptation-only packets carry the counter unchanged, whatever they hold.
        ContinuityCase{"AdaptationOnlyDoesNotAdvance", {{Packet(0)}, {Packet(0, Video, AdaptationOnly)}, {Packet(1)}}},
        ContinuityCase{"AdaptationOnlyCounterIgnored", {{Packet(0)}, {Packet(9, Video, AdaptationOnly)}, {Packet(1)}}},
        ContinuityCase{
            "AdaptationAndPayloadAdvances", {{Packet(0)}, {Packet(1, Video, AdaptationAndPayload)}, {Packet(2)}}},
        ContinuityCase{"OneDuplicateAllowed", counters({0, 1, 1, 2}), {.DuplicatePackets = 1}},
        ContinuityCase{"DuplicateAfterTheWrap", counters({14, 15, 0, 0, 1}), {.DuplicatePackets = 1}},
        ContinuityCase{"SecondDuplicateIsAnError", counters({0, 1, 1, 1, 2}),
            {.ContinuityErrors = 1, .DuplicatePackets = 1, .WithoutLoss = 1}},
        ContinuityCase{"DuplicatesAgainAfterAnAdvance", counters({0, 0, 1, 1, 2, 2}), {.DuplicatePackets = 3}},
        // A repeat is the same packet: the same counter on other bytes is an error, though nothing is known missing.
        ContinuityCase{"SameCounterOnOtherBytesIsAnError", {{Packet(0)}, {Packet(1)}, {otherBytes(1)}, {Packet(2)}},
            {.ContinuityErrors = 1, .WithoutLoss = 1}},
        ContinuityCase{"DiscontinuityAllowsAJump",
            {{Packet(0)}, {Packet(1)}, {Packet(9, Video, AdaptationAndPayload, true)}, {Packet(10)}}},
        ContinuityCase{"DiscontinuityOnAnAdaptationOnlyPacket",
            {{Packet(0)}, {Packet(1)}, {Packet(1, Video, AdaptationOnly, true)}, {Packet(6)}, {Packet(7)}}},
        ContinuityCase{"AdaptationFieldWithoutDiscontinuityAllowsNoJump",
            {{Packet(0)}, {Packet(9, Video, AdaptationAndPayload)}}, {1, 8, 0, {8, Video, false}}},
        ContinuityCase{"NullPidExempt", counters({3, 9, 3, 3, 3, 12}, TsNullPid)},
        ContinuityCase{"PidsCountedApart",
            {{Packet(0, Video), Packet(5, Audio), Packet(1, Video)}, {Packet(6, Audio), Packet(2, Video)}}},
        ContinuityCase{"GapsOnTwoPids", counters({0, 2}, Video) + counters({0, 3}, Audio), {2, 3, 0, {3, Video, true}}},
        ContinuityCase{"GapsOnOnePid", counters({0, 2, 5}, Video), {2, 3, 0, {3, Video, false}}},
        ContinuityCase{"SyncByteErrorSkipsThePacket", {{Packet(0), badSync(9), Packet(1)}}, {0, 0, 1, {}}},
        ContinuityCase{"SyncByteZeroIsNoLoss", {{Packet(0), badSync(9, 0x00), Packet(1)}}, {0, 0, 1, {}}},
        ContinuityCase{"TransportErrorNotTrusted", {{Packet(0), transportError(9), Packet(1)}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Pairs a byte string with the answers of both predicates, since they can differ: shape is for
// HasTsPacketShape, packets for IsTsPackets.
struct ShapeCase {
    const char* name;
    Bytes bytes;
    bool shape;
    bool packets;

    friend void PrintTo(const ShapeCase& param, std::ostream* out) { *out << param.name; }
};

class TsPacketShape : public testing::TestWithParam<ShapeCase> { };

TEST_P(TsPacketShape, IsOneToSevenWholePacketsEachWithTheSyncByte)
{
    EXPECT_EQ(HasTsPacketShape(GetParam().bytes), GetParam().shape);
    EXPECT_EQ(IsTsPackets(GetParam().bytes), GetParam().packets);
}

// Only LastSyncByteWrong splits the two predicates: the shape holds although a later sync byte is
// wrong, while IsTsPackets refuses it. The 187 bytes are all 0x47, so their length alone must rule
// them out.
INSTANTIATE_TEST_SUITE_P(Shapes, TsPacketShape,
    testing::Values(ShapeCase{"OnePacket", Ts(TsPacket{}), true, true},
        ShapeCase{"SevenPackets", FullTs(Video, 0), true, true}, ShapeCase{"Empty", {}, false, false},
        ShapeCase{"EightPackets", Ts(std::vector<TsPacket>(8)), false, false},
        ShapeCase{"NotAWholePacket", Bytes(187, 0x47), false, false},
        ShapeCase{"OneByteOver",
            [] {
                Bytes bytes = Ts(TsPacket{});
                // One byte past a whole packet. It is itself a sync byte, so the length has to be
                // what fails.
                bytes.push_back(0x47);
                return bytes;
            }(),
            false, false},
        ShapeCase{"LastSyncByteWrong", Ts({TsPacket{}, TsPacket{}, TsPacket{.Sync = 0x00}}), true, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
