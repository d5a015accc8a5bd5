// The transport stream as TR 101 290 judges it, on streams written packet by
// packet: each indicator from a stream with exactly that fault put in, the tables
// put together from packets as a multiplexer lays them out, the programs they
// announce, and the Media Delivery Index.

#include "stream/TsStream.h"

#include "TsStreamWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

void PrintTo(const TsIndicators& found, std::ostream* out)
{
    *out << "sync_losses " << found.SyncLosses << ", sync_byte " << found.SyncByteErrors << ", pat " << found.PatErrors
         << ", continuity " << found.ContinuityErrors << ", pmt " << found.PmtErrors << ", pid " << found.PidErrors
         << ", transport " << found.TransportErrors << ", crc " << found.CrcErrors << ", pcr_repetition "
         << found.PcrRepetitionErrors << ", pcr_discontinuity " << found.PcrDiscontinuityErrors << ", pts "
         << found.PtsErrors;
}

namespace {

using namespace TsStreamWriter;

constexpr int64_t millisecond = 1'000'000;

// Changes the datagram of one millisecond; an empty datagram is not sent.
using Fault = std::function<void(int ms, Bytes& datagram)>;

// The stream's datagrams from 0 to ms − 1, one a millisecond, with the fault put in.
TsStream readStream(const Periods& periods, int ms, const Fault& fault = {})
{
    TsStream stream;
    Writer writer(periods);
    for (int at = 0; at < ms; ++at) {
        Bytes datagram = writer.Datagram(at);
        if (fault)
            fault(at, datagram);
        if (!datagram.empty())
            ReadTsDatagram(stream, datagram, at * millisecond, 0, {});
    }
    return stream;
}

uint16_t pidOf(const Bytes& datagram, size_t packet)
{
    return static_cast<uint16_t>((datagram[packet * 188 + 1] & 0x1F) << 8 | datagram[packet * 188 + 2]);
}

// Every packet of the PID in the datagrams of [from, to) made into a null packet.
Fault nulled(uint16_t pid, int from, int to)
{
    return [=](int ms, Bytes& datagram) {
        if (ms < from || ms >= to)
            return;
        for (size_t packet = 0; packet < datagram.size() / 188; ++packet)
            if (pidOf(datagram, packet) == pid) {
                datagram[packet * 188 + 1] = 0x1F;
                datagram[packet * 188 + 2] = 0xFF;
            }
    };
}

// The first packet of the PID in the datagram of that millisecond changed.
Fault changed(uint16_t pid, int at, std::function<void(uint8_t* packet)> change)
{
    return [=](int ms, Bytes& datagram) {
        if (ms != at)
            return;
        for (size_t packet = 0; packet < datagram.size() / 188; ++packet)
            if (pidOf(datagram, packet) == pid)
                return change(datagram.data() + packet * 188);
    };
}

Fault both(Fault first, Fault second)
{
    return [=](int ms, Bytes& datagram) {
        first(ms, datagram);
        second(ms, datagram);
    };
}

struct IndicatorCase {
    const char* name;
    Periods periods;
    int ms;
    Fault fault;
    TsIndicators expected;

    friend void PrintTo(const IndicatorCase& param, std::ostream* out) { *out << param.name; }
};

class TsIndicatorCount : public testing::TestWithParam<IndicatorCase> { };

TEST_P(TsIndicatorCount, CountsEachFaultOnceAsItsIndicator)
{
    const IndicatorCase& test = GetParam();
    EXPECT_EQ(IndicatorsOf(readStream(test.periods, test.ms, test.fault)), test.expected);
}

INSTANTIATE_TEST_SUITE_P(Faults, TsIndicatorCount,
    testing::Values(IndicatorCase{"CleanStream", {}, 3000, {}, {}},
        // 0.5 s is the limit, not past it.
        IndicatorCase{"TablesAtTheLimit", {.Pat = 500, .Pmt = 500}, 3000, {}, {}},
        IndicatorCase{"PatEvery600Ms", {.Pat = 600}, 2801, {}, {.PatErrors = 4}},
        IndicatorCase{"PatGoneForAWhile", {}, 3000, nulled(0, 1000, 2500), {.PatErrors = 1}},
        IndicatorCase{"PatNeverSent", {.Pat = 0}, 2000, {}, {.PatErrors = 1}},
        IndicatorCase{"OtherTableOnPid0", {}, 1000,
            changed(0, 300, [](uint8_t* packet) { packet[5] = 0x02; }), {.PatErrors = 1}},
        IndicatorCase{"Pid0Scrambled", {}, 1000, changed(0, 300, [](uint8_t* packet) { packet[3] |= 0x80; }),
            {.PatErrors = 1}},
        IndicatorCase{"PmtEvery700Ms", {.Pmt = 700}, 3000, {}, {.PmtErrors = 4}},
        IndicatorCase{"PmtScrambled", {}, 1000, changed(PmtPid, 300, [](uint8_t* packet) { packet[3] |= 0x40; }),
            {.PmtErrors = 1}},
        // Audio that stops for 5.2 s is gone once, and back; 4.9 s is not (its counter
        // skipped 980 packets, not a multiple of 16, as 1,040 is).
        IndicatorCase{"ReferencedPidGone", {}, 7000, nulled(AudioPid, 1000, 6200), {.PidErrors = 1}},
        IndicatorCase{"ReferencedPidQuietWithinTheLimit", {}, 7000, nulled(AudioPid, 1000, 5900),
            {.ContinuityErrors = 1}},
        IndicatorCase{"TransportErrorIndicator", {}, 1000,
            changed(VideoPid, 300, [](uint8_t* packet) { packet[1] |= 0x80; }), {.TransportErrors = 1}},
        IndicatorCase{"PmtWithAWrongCrc", {}, 1000,
            changed(PmtPid, 300, [](uint8_t* packet) { packet[10] ^= 0x01; }), {.CrcErrors = 1}},
        IndicatorCase{"PatWithAWrongCrc", {}, 1000, changed(0, 300, [](uint8_t* packet) { packet[12] ^= 0x01; }),
            {.CrcErrors = 1}},
        IndicatorCase{"PcrEvery50Ms", {.Pcr = 50}, 1000, {}, {.PcrRepetitionErrors = 19}},
        IndicatorCase{"PcrWithinTheLimit", {.Pcr = 38}, 1000, {}, {}},
        IndicatorCase{"PcrJumpsAhead", {}, 1000,
            changed(VideoPid, 300,
                [](uint8_t* packet) {
                    const Bytes field = PcrField(Writer::PcrAt(300) + 27'000'000);
                    std::copy(field.begin(), field.end(), packet + 5);
                }),
            // Away and back again.
            {.PcrDiscontinuityErrors = 2}},
        IndicatorCase{"PcrJumpAnnounced", {}, 1000,
            changed(VideoPid, 300,
                [](uint8_t* packet) {
                    const Bytes field = PcrField(Writer::PcrAt(300) + 27'000'000, true);
                    std::copy(field.begin(), field.end(), packet + 5);
                }),
            {.PcrDiscontinuityErrors = 1}},
        IndicatorCase{"PtsEvery800Ms", {.Pts = 800}, 3000, {}, {.PtsErrors = 3}},
        IndicatorCase{"OneSyncByteWrong", {}, 1000, changed(VideoPid, 300, [](uint8_t* packet) { packet[0] = 0x46; }),
            {.SyncByteErrors = 1}},
        IndicatorCase{"TwoSyncBytesWrongInARow", {}, 1000,
            [](int ms, Bytes& datagram) {
                if (ms == 300)
                    datagram[0] = datagram[188] = 0x00;
            },
            {.SyncLosses = 1, .SyncByteErrors = 2}},
        IndicatorCase{"CounterBrokenOnce", {}, 1000,
            changed(VideoPid, 300, [](uint8_t* packet) { packet[3] = (packet[3] & 0xF0) | ((packet[3] + 5) & 0x0F); }),
            // The broken counter, and the next that follows the old one.
            {.ContinuityErrors = 2}},
        IndicatorCase{"ScrambledAndBrokenTablesTogether", {}, 1000,
            both(changed(0, 200, [](uint8_t* packet) { packet[3] |= 0x80; }),
                changed(PmtPid, 600, [](uint8_t* packet) { packet[10] ^= 0x01; })),
            {.PatErrors = 1, .CrcErrors = 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TsStreamAlarm, NamesWhatIsMissingAndForHowLong)
{
    TsStream stream = readStream({}, 2600, nulled(0, 1000, 3000));
    TsAlarm alarm = AlarmOf(stream);
    EXPECT_TRUE(alarm.Ongoing);
    EXPECT_EQ(TsAlarmText(alarm), "PAT missing for 1.7 s");

    stream = readStream({}, 3000, nulled(0, 1000, 2400));
    alarm = AlarmOf(stream);
    EXPECT_FALSE(alarm.Ongoing);
    EXPECT_EQ(TsAlarmText(alarm), "PAT missing for 1.5 s");

    stream = readStream({}, 7000, nulled(AudioPid, 1000, 7000));
    EXPECT_EQ(TsAlarmText(AlarmOf(stream)), "PID 257 missing for 6.0 s");
    stream = readStream({}, 1000, changed(PmtPid, 300, [](uint8_t* packet) { packet[10] ^= 0x01; }));
    EXPECT_EQ(TsAlarmText(AlarmOf(stream)), "CRC error in a PMT on PID 4096");
}

// A PAT from a common encoder's stream, CRC_32 and all.
TEST(TsSections, CrcOfARealPatIsTheOneItCarries)
{
    const Bytes pat{0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00, 0x2A, 0xB1, 0x04, 0xB2};
    EXPECT_EQ(SectionCrc(std::span(pat).first(12)), 0x2AB104B2u);
    EXPECT_EQ(SectionCrc(pat), 0u);
}

// The sections as packets put them together: what the PMT section announces ends
// up in the programs, and a section that lost a piece is never judged.
struct AssemblyCase {
    const char* name;
    std::vector<Bytes> packets; // on the PMT PID
    size_t streams; // announced once they are read
    uint64_t crcErrors;

    friend void PrintTo(const AssemblyCase& param, std::ostream* out) { *out << param.name; }
};

class TsSectionAssemblyTest : public testing::TestWithParam<AssemblyCase> { };

TEST_P(TsSectionAssemblyTest, PutsSectionsTogetherAsTheyAreLaidOut)
{
    TsStream stream;
    const Bytes pat = Packet(0, 0, Writer::withPointer(PatSection()), true);
    ReadTsDatagram(stream, pat, 0, 0, {});
    for (const Bytes& packet : GetParam().packets)
        ReadTsDatagram(stream, packet, 0, 0, {});
    const TsServices services = ServicesOf(stream);
    ASSERT_EQ(services.ProgramCount, 1);
    EXPECT_EQ(services.StreamCount, GetParam().streams);
    EXPECT_EQ(IndicatorsOf(stream).CrcErrors, GetParam().crcErrors);
}

// The PMT in two packets, the first packet ending after `first` bytes of it: its
// pointer_field skips the tail of a section this reader never saw the start of.
std::vector<Bytes> split(size_t first, bool leaveOutSecond = false, uint8_t secondCounter = 1)
{
    const Bytes section = PmtSection();
    const size_t pointer = 183 - first;
    Bytes start{static_cast<uint8_t>(pointer)};
    start.resize(1 + pointer, 0x00);
    start.insert(start.end(), section.begin(), section.begin() + static_cast<ptrdiff_t>(first));
    const Bytes rest(section.begin() + static_cast<ptrdiff_t>(first), section.end());
    std::vector<Bytes> packets{Packet(PmtPid, 0, start, true)};
    if (!leaveOutSecond)
        packets.push_back(Packet(PmtPid, secondCounter, rest));
    return packets;
}

// Two PMT sections in one packet, the second a copy of the first.
Bytes twoInOnePacket(bool secondRightCrc)
{
    Bytes payload = Writer::withPointer(PmtSection());
    const Bytes second = PmtSection(secondRightCrc);
    payload.insert(payload.end(), second.begin(), second.end());
    return Packet(PmtPid, 0, payload, true);
}

// The tail of a section before the pointer field's next one: the packet after a
// split PMT starts a new one behind its tail.
std::vector<Bytes> tailThenNew()
{
    std::vector<Bytes> packets = split(10, true);
    const Bytes section = PmtSection();
    const Bytes tail(section.begin() + 10, section.end());
    Bytes payload{static_cast<uint8_t>(tail.size())};
    payload.insert(payload.end(), tail.begin(), tail.end());
    const Bytes again = PmtSection(false);
    payload.insert(payload.end(), again.begin(), again.end());
    packets.push_back(Packet(PmtPid, 1, payload, true));
    return packets;
}

INSTANTIATE_TEST_SUITE_P(Layouts, TsSectionAssemblyTest,
    testing::Values(AssemblyCase{"InOnePacket", {Packet(PmtPid, 0, Writer::withPointer(PmtSection()), true)}, 2, 0},
        AssemblyCase{"AcrossTwoPackets", split(10), 2, 0}, AssemblyCase{"HeaderAcrossTwoPackets", split(2), 2, 0},
        AssemblyCase{"SecondPieceLost", split(10, true), 0, 0},
        AssemblyCase{"CounterSkipsBetweenThePieces", split(10, false, 2), 0, 0},
        AssemblyCase{"TwoSectionsInOnePacket", {twoInOnePacket(true)}, 2, 0},
        AssemblyCase{"SecondOfTwoInOnePacketBroken", {twoInOnePacket(false)}, 2, 1},
        AssemblyCase{"TailBeforeTheNextSection", tailThenNew(), 2, 1},
        AssemblyCase{"RepeatedPacketReadOnce",
            {Packet(PmtPid, 0, Writer::withPointer(PmtSection()), true),
                Packet(PmtPid, 0, Writer::withPointer(PmtSection()), true)},
            2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TsServices, NameEachProgramsTablesAndStreamsWithTheirRates)
{
    const TsStream stream = readStream({}, 2001);
    const TsServices services = ServicesOf(stream);
    ASSERT_EQ(services.ProgramCount, 1);
    const TsServices::Program& program = services.Programs[0];
    EXPECT_EQ(program.Number, ProgramNumber);
    EXPECT_EQ(program.PmtPid, PmtPid);
    EXPECT_EQ(program.PcrPid, VideoPid);
    ASSERT_EQ(program.StreamCount, 2);
    const TsServices::Stream& video = services.Streams[program.FirstStream];
    const TsServices::Stream& audio = services.Streams[program.FirstStream + 1];
    EXPECT_EQ(video.Pid, VideoPid);
    EXPECT_EQ(video.Type, VideoType);
    EXPECT_EQ(audio.Pid, AudioPid);
    EXPECT_EQ(audio.Type, AudioType);
    // An audio packet every 5 ms over 2 s: 200 packets a second.
    EXPECT_EQ(audio.Packets, 401u);
    EXPECT_NEAR(MeanBitRate(services, audio), 401 * 188 * 8 / 2.0, 1);
    EXPECT_GT(MeanBitRate(services, video), MeanBitRate(services, audio));
}

TEST(TsServices, FollowANewVersionOfThePat)
{
    TsStream stream = readStream({}, 500);
    ReadTsDatagram(stream, Packet(0, 5, Writer::withPointer(PatSection(0x1100)), true), 500 * millisecond, 0, {});
    const TsServices services = ServicesOf(stream);
    ASSERT_EQ(services.ProgramCount, 1);
    EXPECT_EQ(services.Programs[0].PmtPid, 0x1100);
    EXPECT_EQ(services.StreamCount, 0) << "the new PMT has not come yet";
}

// Datagrams sent on the stream's own clock have no delay factor; a burst held back
// by the network shows as the time it was held.
TEST(TsMdi, DelayFactorIsHowLongArrivalsWereHeldAgainstThePcr)
{
    const auto run = [](bool held) {
        TsStream stream;
        Writer writer;
        for (int ms = 0; ms < 3000; ++ms) {
            // Datagrams 1500 to 1519 held, then let through with 1520.
            const int64_t arrival = held && ms >= 1500 && ms < 1520 ? 1520 * millisecond : ms * millisecond;
            ReadTsDatagram(stream, writer.Datagram(ms), arrival, 0, {});
            if (MdiWindowDue(stream.Mdi, arrival))
                EndMdiWindow(stream.Mdi, arrival, 0);
        }
        return stream.Mdi.Figures;
    };
    const MdiFigures even = run(false);
    ASSERT_TRUE(even.HasDelayFactor);
    EXPECT_LT(even.LargestDelayFactorMs, 0.01);
    const MdiFigures held = run(true);
    EXPECT_NEAR(held.LargestDelayFactorMs, 20, 1);
    EXPECT_TRUE(held.HasLossRate);
    EXPECT_EQ(held.LargestMediaLossRate, 0);
}

TEST(TsMdi, MediaLossRateIsPacketsLostAWindowPerSecond)
{
    MdiMeter meter;
    EndMdiWindow(meter, 0, 0);
    EndMdiWindow(meter, 2'000'000'000, 30);
    EXPECT_DOUBLE_EQ(meter.Figures.MediaLossRate, 15);
    EndMdiWindow(meter, 3'000'000'000, 30);
    EXPECT_DOUBLE_EQ(meter.Figures.MediaLossRate, 0);
    EXPECT_DOUBLE_EQ(meter.Figures.LargestMediaLossRate, 15);
}

} // namespace
