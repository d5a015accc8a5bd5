// The program without a window, on a real link: channels given by option, their
// figures as JSON lines, the exit status for each outcome, and every channel left
// on the wire and in the kernel however the run ends.

#include "HeadlessProgram.h"
#include "OnTheLink.h"
#include "platform/UniqueDescriptor.h"
#include "support/Kernel.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <set>

namespace {

using namespace std::chrono_literals;

// RTP datagrams (RFC 3550) of one SSRC, sequence numbers from 1000, without those
// listed as missing.
std::vector<std::vector<unsigned char>> rtpDatagrams(int count, const std::set<int>& missing = {})
{
    std::vector<std::vector<unsigned char>> datagrams;
    for (int index = 0; index < count; ++index) {
        // Sequence number and timestamp both come from the index, so a skipped index leaves a gap
        // in the sequence just as a datagram lost on the way would.
        if (missing.count(index))
            continue;
        // A 12-byte RTP header, written over below, and 200 bytes of payload.
        std::vector<unsigned char> datagram(12 + 200, 0x47);
        const uint16_t sequence = static_cast<uint16_t>(1000 + index);
        const uint32_t timestamp = static_cast<uint32_t>(index * 3000);
        // RTP version 2 in the top two bits, with no padding, extension or contributing sources.
        datagram[0] = 0x80;
        datagram[1] = 96;
        datagram[2] = static_cast<unsigned char>(sequence >> 8);
        datagram[3] = static_cast<unsigned char>(sequence);
        // Both fields go out in network byte order, the highest byte first: for index 1 the
        // timestamp is 3000, 0x0BB8, so bytes 4 to 7 become 00 00 0B B8. The SSRC fills bytes 8 to
        // 11 and is the same in every datagram, which makes them one stream.
        for (int byte = 0; byte < 4; ++byte) {
            datagram[4 + static_cast<size_t>(byte)] = static_cast<unsigned char>(timestamp >> (24 - 8 * byte));
            datagram[8 + static_cast<size_t>(byte)] = static_cast<unsigned char>(0x5eed0001u >> (24 - 8 * byte));
        }
        datagrams.push_back(std::move(datagram));
    }
    return datagrams;
}

// Compared as a whole set, so a key added to the program's figures, renamed or left out fails the
// tests until this list follows.
const std::set<QString> figureKeys{"time", "channel", "state", "group", "source", "port", "interface", "ifindex",
    "held", "payload", "datagrams", "rate", "lost_in_network", "dropped_by_host", "other_senders", "out_of_order",
    "duplicates", "late", "restarts", "continuity_errors", "socket_drops", "longest_gap_ms", "jitter_ms", "sync_losses",
    "sync_byte_errors", "pat_errors", "pmt_errors", "pid_errors", "transport_errors", "crc_errors",
    "pcr_repetition_errors", "pcr_discontinuity_errors", "pts_errors", "mdi_df_ms", "mdi_mlr"};

std::set<QString> keysOf(const QJsonObject& object)
{
    const QStringList keys = object.keys();
    return {keys.begin(), keys.end()};
}

// Shared by the tests below: it writes channel options for the host's end of the link, can occupy
// a port, and checks at the end that the kernel's source filters are empty.
class Headless : public OnTheLink {
protected:
    // Gives the option's value as group,port,source,interface. The interface can be written as a
    // name or as an index, and the source is the peer's usual address, the one the tests send
    // from.
    QString channel(const std::string& group, int port, bool byName = false) const
    {
        const QString interface = byName ? QString::fromStdString(link->HostInterface())
                                         : QString::number(link->HostInterfaceIndex());
        return QString::fromStdString(group) + "," + QString::number(port) + "," + NamespacePair::PeerSource + ","
            + interface;
    }

    // No membership of any socket is left in the host's namespace.
    static void expectNothingJoined() { EXPECT_TRUE(ReadSourceFilters().empty()); }

    // Another program's socket on the port of [::], so that a channel's bind fails.
    static UniqueDescriptor portHolder(int port)
    {
        // The descriptor owns the port: it stays bound for as long as the caller keeps the
        // returned object, so the caller's variable has to outlive the program's run.
        UniqueDescriptor holder(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        // ASSERT can't be used in a function that returns a value, so the failure is only recorded
        // here and callers check HasFailure() before they go on.
        if (bind(holder.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "cannot hold port " << port << ": " << std::strerror(errno);
        return holder;
    }

    // gtest builds a new fixture object for each test, so these are drawn afresh every time.
    std::string group1 = UniqueGroup();
    std::string group2 = UniqueGroup();
};

TEST_F(Headless, TwoCleanChannelsGiveExactFiguresAndStatusZero)
{
    // One channel uses the short option and the interface's name, the other the long option and
    // the index, so both spellings are covered in one run.
    HeadlessProgram program(
        {"-c", channel(group1, 5004, true), "--channel", channel(group2, 5006), "--duration", "2.5"});
    // Nothing is sent before both joins are reported, as the exact counts below need every
    // datagram to find its channel joined.
    ASSERT_TRUE(program.Joined(2)) << program.Err();
    link->SendDatagramsFromPeer(NamespacePair::PeerSource, group1, 5004, rtpDatagrams(40));
    link->SendDatagramsFromPeer(NamespacePair::PeerSource, group2, 5006, rtpDatagrams(25));
    ASSERT_TRUE(program.Finish());

    EXPECT_EQ(program.Status(), 0) << program.Err();
    // The message is evaluated only when the expectation fails, and then there is at least one
    // unparsed line for front() to return.
    EXPECT_TRUE(program.AllLinesParsed()) << program.Unparsed().front();
    const std::vector<QJsonObject> finals = program.Finals();
    // An ASSERT, because the loop below uses the index of each final object to look into the two
    // expected entries.
    ASSERT_EQ(finals.size(), 2u);
    const struct {
        std::string group;
        int port;
        int datagrams;
    } expected[] = {{group1, 5004, 40}, {group2, 5006, 25}};
    for (size_t index = 0; index < finals.size(); ++index) {
        SCOPED_TRACE(index);
        const QJsonObject& final = finals[index];
        // A final object carries all the figures of an interval and two keys more.
        std::set<QString> keys = figureKeys;
        keys.insert({"final", "programs"});
        EXPECT_EQ(keysOf(final), keys);
        // Channels are numbered from 1 in the order of the options, so the final object at index 0
        // belongs to channel 1.
        EXPECT_EQ(final.value("channel").toInt(), static_cast<int>(index) + 1);
        // Compared as addresses and not as text, since one IPv6 address can be written in several
        // ways.
        const in6_addr group = ParseAddress(final.value("group").toString().toStdString());
        const in6_addr expectedGroup = ParseAddress(expected[index].group);
        EXPECT_TRUE(IN6_ARE_ADDR_EQUAL(&group, &expectedGroup)) << final.value("group").toString().toStdString();
        EXPECT_EQ(final.value("source").toString(), NamespacePair::PeerSource);
        EXPECT_EQ(final.value("port").toInt(), expected[index].port);
        EXPECT_EQ(final.value("interface").toString().toStdString(), link->HostInterface());
        EXPECT_EQ(final.value("ifindex").toInt(), link->HostInterfaceIndex());
        EXPECT_EQ(final.value("datagrams").toInt(), expected[index].datagrams);
        EXPECT_EQ(final.value("dropped_by_host").toInt(), 0);
        EXPECT_EQ(final.value("other_senders").toInt(), 0);
        // Said after the leave: the kernel no longer holds it.
        EXPECT_TRUE(final.value("held").isBool());
        // The default is the wrong answer on purpose, so a value that is missing or not a boolean
        // can't pass as false.
        EXPECT_FALSE(final.value("held").toBool(true));
        EXPECT_EQ(final.value("state").toString(), "Receiving");
        EXPECT_EQ(final.value("payload").toString(), "RTP");
        EXPECT_TRUE(final.value("lost_in_network").isDouble());
        // The default of -1 keeps a null or missing figure from passing as zero loss.
        EXPECT_EQ(final.value("lost_in_network").toInt(-1), 0);
    }
    // Every interval object has exactly the figures' keys.
    int intervals = 0;
    for (const QJsonObject& object : program.Objects())
        if (!object.contains("event") && !object.contains("final")) {
            ++intervals;
            EXPECT_EQ(keysOf(object), figureKeys);
        }
    // Without a lower bound the loop above would pass even if no interval object had come at all.
    EXPECT_GE(intervals, 2);
    EXPECT_EQ(HeadlessProgram::count(program.Objects(), "left"), 2);
    expectNothingJoined();
}

// The options are added to the end of a common command line, and status is the exit status
// expected with them. gtest calls PrintTo to show the case by its name.
struct LossCase {
    const char* name;
    QStringList options;
    int status;
    friend void PrintTo(const LossCase& loss, std::ostream* out) { *out << loss.name; }
};

class HeadlessLoss : public Headless, public testing::WithParamInterface<LossCase> { };

// Five of forty RTP datagrams missing on one channel is 12.5 % loss there.
TEST_P(HeadlessLoss, AGapInOneChannelsSequenceIsCountedExactlyAndJudgedAgainstTheLimit)
{
    HeadlessProgram program(
        QStringList{"-c", channel(group1, 5004), "-c", channel(group2, 5006), "--duration", "2"} + GetParam().options);
    ASSERT_TRUE(program.Joined(2)) << program.Err();
    // Indexes 20 to 24 are left out, so 35 datagrams leave the peer and sequence numbers 1020 to
    // 1024 are missing between 1019 and 1025.
    link->SendDatagramsFromPeer(NamespacePair::PeerSource, group1, 5004, rtpDatagrams(40, {20, 21, 22, 23, 24}));
    link->SendDatagramsFromPeer(NamespacePair::PeerSource, group2, 5006, rtpDatagrams(25));
    ASSERT_TRUE(program.Finish());

    EXPECT_EQ(program.Status(), GetParam().status) << program.Err();
    const std::vector<QJsonObject> finals = program.Finals();
    ASSERT_EQ(finals.size(), 2u);
    EXPECT_EQ(finals[0].value("datagrams").toInt(), 35);
    EXPECT_EQ(finals[0].value("lost_in_network").toInt(-1), 5);
    EXPECT_EQ(finals[0].value("dropped_by_host").toInt(-1), 0);
    EXPECT_EQ(finals[1].value("datagrams").toInt(), 25);
    EXPECT_EQ(finals[1].value("lost_in_network").toInt(-1), 0);
    // The gap must come as one event with a count of five, not as five events, and on channel 1
    // only.
    int lossEvents = 0;
    for (const QJsonObject& object : program.Objects())
        if (object.value("event").toString() == "loss") {
            ++lossEvents;
            EXPECT_EQ(object.value("channel").toInt(), 1);
            EXPECT_EQ(object.value("count").toInt(), 5);
            EXPECT_EQ(object.value("text").toString(), "lost 5 datagrams (RTP sequence 1020 to 1024)");
        }
    EXPECT_EQ(lossEvents, 1);
    expectNothingJoined();
}

// The limits of 12 and 13 enclose the 12.5 % and also pin how it is worked out. Over both channels
// together the loss would be 5 of 65, about 7.7 %, and pass the limit of 12; against the 35
// received it would be about 14.3 % and fail the limit of 13.
INSTANTIATE_TEST_SUITE_P(EachLimit, HeadlessLoss,
    testing::Values(LossCase{"NoLossAllowed", {}, 4}, LossCase{"BelowTheLoss", {"--max-loss", "12"}, 4},
        LossCase{"AboveTheLoss", {"--max-loss", "13"}, 0}),
    [](const testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

TEST_F(Headless, AChannelThatReceivesNothingGivesStatusThree)
{
    HeadlessProgram program({"-c", channel(group1, 5004), "-c", channel(group2, 5006), "--duration", "1.5"});
    // Both channels have joined, so the status comes from the silence on the second one and not
    // from a failed join.
    ASSERT_TRUE(program.Joined(2)) << program.Err();
    link->SendDatagramsFromPeer(NamespacePair::PeerSource, group1, 5004, rtpDatagrams(10));
    ASSERT_TRUE(program.Finish());
    EXPECT_EQ(program.Status(), 3) << program.Err();
    const std::vector<QJsonObject> finals = program.Finals();
    ASSERT_EQ(finals.size(), 2u);
    EXPECT_EQ(finals[0].value("datagrams").toInt(), 10);
    EXPECT_EQ(finals[1].value("datagrams").toInt(), 0);
    expectNothingJoined();
}

// The bind box becomes one line on standard error and an error event; the other
// channel goes on until the run ends.
TEST_F(Headless, APortAlreadyBoundGivesStatusOneWhileTheOtherChannelGoesOn)
{
    const UniqueDescriptor holder = portHolder(5004);
    ASSERT_FALSE(HasFailure());

    HeadlessProgram program({"-c", channel(group1, 5004), "-c", channel(group2, 5006), "--duration", "1.5"});
    // The count is exact: only the second channel can join while the first one's port is taken.
    ASSERT_TRUE(program.Joined(1)) << program.Err();
    link->SendDatagramsFromPeer(NamespacePair::PeerSource, group2, 5006, rtpDatagrams(10));
    ASSERT_TRUE(program.Finish());

    EXPECT_EQ(program.Status(), 1);
    // Compares the whole of standard error, so a second line or a repeated one fails. The error
    // text is in English because HeadlessProgram sets LC_ALL to C.
    EXPECT_EQ(program.Err(), "bind() Error: Listen bind() ErrorCode:98 Address already in use\n");
    bool errorEvent = false;
    for (const QJsonObject& object : program.Objects())
        errorEvent = errorEvent
            || (object.value("event").toString() == "error" && object.value("channel").toInt() == 1
                && object.value("text").toString()
                    == "bind() Error: Listen bind() ErrorCode:98 Address already in use");
    EXPECT_TRUE(errorEvent);
    const std::vector<QJsonObject> finals = program.Finals();
    // The channel that failed still gets its final object, which is why the second channel is
    // found at index 1.
    ASSERT_EQ(finals.size(), 2u);
    EXPECT_EQ(finals[1].value("datagrams").toInt(), 10);
    expectNothingJoined();
}

// The run is given no duration, so it is the failure of its only channel that has to end it, well
// before the 5 seconds are up.
TEST_F(Headless, EveryChannelFailingEndsTheRunAtOnceWithStatusOne)
{
    const UniqueDescriptor holder = portHolder(5004);
    ASSERT_FALSE(HasFailure());
    HeadlessProgram program({"-c", channel(group1, 5004)});
    ASSERT_TRUE(program.Finish(5s));
    EXPECT_EQ(program.Status(), 1);
    EXPECT_EQ(program.Finals().size(), 1u);
    expectNothingJoined();
}

class HeadlessStopSignal : public Headless, public testing::WithParamInterface<int> { };

TEST_P(HeadlessStopSignal, EndsWithinOneSecondWithTheLeaveOnTheWire)
{
    HeadlessProgram program({"-c", channel(group1, 5004)});
    ASSERT_TRUE(program.Joined(1)) << program.Err();
    // Waits until the join has been seen on the wire, so that the leave looked for further down
    // follows an announced membership.
    CaptureMldRecords(capture, [&](const std::vector<MldRecord>& records) {
        return Seen(records, group1, {MldRecord::AllowNewSources, MldRecord::ChangeToInclude});
    });
    link->SendDatagramsFromPeer(NamespacePair::PeerSource, group1, 5004, rtpDatagrams(10));
    // The signal is held back until the program has itself reported all ten datagrams; otherwise
    // the final count could depend on how far it had read.
    ASSERT_TRUE(program.WaitFor(
        [](const std::vector<QJsonObject>& objects) {
            return std::any_of(objects.begin(), objects.end(),
                [](const QJsonObject& object) { return object.value("datagrams").toInt() == 10; });
        },
        5s));

    const auto signalled = std::chrono::steady_clock::now();
    program.Signal(GetParam());
    // The bound is wider than the second allowed below, so a slow end fails on the measured time.
    // Finish() also requires a normal exit: a program killed by the signal, instead of handling
    // it, fails here.
    ASSERT_TRUE(program.Finish(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 1s);
    EXPECT_EQ(program.Status(), 0) << program.Err();
    ASSERT_EQ(program.Finals().size(), 1u);
    EXPECT_EQ(program.Finals()[0].value("datagrams").toInt(), 10);
    // In MLDv2 a source-specific leave is reported as a BlockOldSources record. The capture may
    // also end without it, so the returned records are checked again.
    const std::vector<MldRecord> records = CaptureMldRecords(
        capture, [&](const std::vector<MldRecord>& seen) { return Seen(seen, group1, {MldRecord::BlockOldSources}); });
    EXPECT_TRUE(Seen(records, group1, {MldRecord::BlockOldSources}));
    expectNothingJoined();
}

// sigabbrev_np gives the name without its SIG prefix, so the cases are called TERM, INT and HUP.
INSTANTIATE_TEST_SUITE_P(EachStopSignal, HeadlessStopSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
    [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

} // namespace
