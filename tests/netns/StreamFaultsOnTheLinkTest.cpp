// The loss figures on a real link: the peer sends a paced stream with faults put in
// on purpose (datagrams left out, repeated, swapped, delayed, a restart, a second
// SSRC, a copy of the whole stream, a silence, a flood from elsewhere) and the
// headless program's JSON figures, events and exit status must tell exactly what
// was done to it.

#include "HeadlessProgram.h"
#include "OnTheLink.h"
#include "support/TestStream.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace {

using namespace TestStream;
using namespace std::chrono_literals;

constexpr int port = 5004;

// The figures every interval and final object carries.
const char* const figureKeys[]
    = {"datagrams", "lost_in_network", "dropped_by_host", "other_senders", "state", "payload", "rate", "out_of_order",
        "duplicates", "late", "restarts", "continuity_errors", "socket_drops", "longest_gap_ms", "jitter_ms"};
// Of those, the counts, which never go down.
const char* const counterKeys[] = {"datagrams", "lost_in_network", "dropped_by_host", "other_senders", "out_of_order",
    "duplicates", "late", "restarts", "continuity_errors", "socket_drops", "longest_gap_ms"};

std::optional<double> figure(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

bool isFigures(const QJsonObject& object)
{
    return !object.contains("event");
}

bool isInterval(const QJsonObject& object)
{
    return isFigures(object) && !object.contains("final");
}

std::vector<QJsonObject> events(const HeadlessProgram& program, const QString& kind)
{
    std::vector<QJsonObject> found;
    for (const QJsonObject& object : program.Objects())
        if (object.value("event").toString() == kind)
            found.push_back(object);
    return found;
}

class StreamFaults : public OnTheLink {
protected:
    // Runs the program on the channel while the peer sends the plan at the pace,
    // and while `alongside` runs on a thread of its own; the run lasts the plan and
    // two seconds more. The thread is started before the program: ThreadSanitizer
    // refuses threads started after Qt has started a child.
    std::unique_ptr<HeadlessProgram> run(const Plan& plan, double perSecond, const QStringList& options = {},
        const std::function<void()>& alongside = {})
    {
        // Told whether to run once the channel is joined; joined however the test ends.
        struct Beside {
            std::promise<bool> Go;
            std::thread Thread;
            ~Beside()
            {
                try {
                    Go.set_value(false);
                } catch (const std::future_error&) {
                    // already told
                }
                if (Thread.joinable())
                    Thread.join();
            }
        } beside;
        if (alongside)
            beside.Thread = std::thread([&alongside, go = beside.Go.get_future()]() mutable {
                if (go.get())
                    alongside();
            });
        const double seconds = (plan.empty() ? 0 : plan.back().Slot / perSecond) + 2;
        const QString channel = QString::fromStdString(group) + "," + QString::number(port) + ","
            + NamespacePair::PeerSource + "," + QString::number(link->HostInterfaceIndex());
        auto program = std::make_unique<HeadlessProgram>(
            QStringList{"-c", channel, "--duration", QString::number(seconds), "--interval", "0.2"} + options);
        if (!program->Joined(1)) {
            ADD_FAILURE() << "not joined: " << program->Err();
            return program;
        }
        const UniqueDescriptor sender = link->OpenPeerSender(NamespacePair::PeerSource);
        beside.Go.set_value(true);
        SendPaced(sender.Get(), Destination(group, port), plan, perSecond);
        if (beside.Thread.joinable())
            beside.Thread.join();
        EXPECT_TRUE(program->Finish()) << program->Err();
        expectSound(*program);
        return program;
    }

    // What holds for every run that ended as it should: every line is JSON, one
    // final object, every figure there in every figures object (jitter only for
    // RTP), no count ever goes down, the loss events add up to the loss, and the
    // kernel held the channel to the end.
    static void expectSound(const HeadlessProgram& program)
    {
        EXPECT_TRUE(program.AllLinesParsed()) << program.Unparsed().front();
        EXPECT_EQ(program.Finals().size(), 1u);
        std::set<std::string> missing;
        std::vector<std::string> wrongJitter;
        std::map<QString, double> highest;
        for (const QJsonObject& object : program.Objects()) {
            if (!isFigures(object))
                continue;
            const std::string time = object.value("time").toString().toStdString();
            for (const char* key : figureKeys)
                if (!object.contains(key))
                    missing.insert(key);
            // Jitter needs RTP's timestamps, and for the final figures it is known.
            const bool rtp = object.value("payload").toString().contains("RTP");
            const QJsonValue jitter = object.value("jitter_ms");
            if (!(rtp ? jitter.isDouble() || (jitter.isNull() && !object.contains("final")) : jitter.isNull()))
                wrongJitter.push_back(time);
            for (const char* key : counterKeys)
                if (const std::optional<double> value = figure(object, key)) {
                    EXPECT_GE(*value, highest[key]) << key << " went down at " << time;
                    highest[key] = std::max(highest[key], *value);
                }
        }
        EXPECT_EQ(missing, std::set<std::string>{}) << "figures missing";
        EXPECT_EQ(wrongJitter, std::vector<std::string>{}) << "jitter_ms not a number for RTP or not null without";
        if (!program.Finals().empty()) {
            double lossEvents = 0;
            for (const QJsonObject& loss : events(program, "loss"))
                lossEvents += loss.value("count").toDouble();
            EXPECT_EQ(std::optional<double>(lossEvents), figure(program.Finals().front(), "lost_in_network"))
                << "the loss events' counts against the final loss";
        }
        // The events, to tell what happened when anything is wrong.
        if (HasFailure())
            for (const QJsonObject& object : program.Objects())
                if (!isFigures(object))
                    std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
        for (const QJsonObject& status : events(program, "status")) {
            const std::string text = status.value("text").toString().toStdString();
            EXPECT_EQ(text.find("kernel no longer holds it"), std::string::npos) << text;
            EXPECT_EQ(text.find("kernel dropped it for good"), std::string::npos) << text;
        }
    }

    std::string group = UniqueGroup();
};

// One stream with its faults, and the truth about it.
struct FaultCase {
    const char* Name;
    std::function<Plan()> Make;
    double PerSecond;
    QStringList Options;
    int Status;
    std::map<QString, double> Final; // figures of the final object, exactly
    std::map<QString, int> Events; // how many events of each kind
    // Once FaultKey is above 0 in an interval object, that one and every later one
    // say State; with no FaultKey, some interval object says it.
    const char* FaultKey;
    const char* State;
};

void PrintTo(const FaultCase& fault, std::ostream* out)
{
    *out << fault.Name;
}

class StreamFaultCases : public StreamFaults, public testing::WithParamInterface<FaultCase> { };

TEST_P(StreamFaultCases, FiguresEventsAndStatusTellExactlyWhatWasDone)
{
    const FaultCase& fault = GetParam();
    const auto program = run(fault.Make(), fault.PerSecond, fault.Options);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(program->Finals().size(), 1u);
    const QJsonObject final = program->Finals().front();
    EXPECT_EQ(program->Status(), fault.Status) << program->Err();
    for (const auto& [key, expected] : fault.Final)
        EXPECT_EQ(figure(final, key), std::optional<double>(expected)) << key.toStdString();
    for (const auto& [kind, expected] : fault.Events)
        EXPECT_EQ(events(*program, kind).size(), static_cast<size_t>(expected)) << kind.toStdString() << " events";

    std::vector<QJsonObject> intervals;
    for (const QJsonObject& object : program->Objects())
        if (isInterval(object))
            intervals.push_back(object);
    if (fault.FaultKey) {
        const auto faulted = std::find_if(intervals.begin(), intervals.end(),
            [&](const QJsonObject& object) { return figure(object, fault.FaultKey).value_or(0) > 0; });
        ASSERT_TRUE(faulted != intervals.end()) << "no interval object with " << fault.FaultKey << " above 0";
        for (auto at = faulted; at != intervals.end(); ++at)
            EXPECT_EQ(at->value("state").toString().toStdString(), fault.State)
                << "at " << at->value("time").toString().toStdString();
    } else {
        EXPECT_TRUE(std::any_of(intervals.begin(), intervals.end(),
            [&](const QJsonObject& object) { return object.value("state").toString() == fault.State; }))
            << "no interval object says " << fault.State;
    }
}

// RTP at 90 kHz, paced at the rate.
Rtp rtpAt(int perSecond, uint32_t ssrc = 0x5eed0001, uint16_t firstSequence = 1000)
{
    Rtp stream;
    stream.Ssrc = ssrc;
    stream.FirstSequence = firstSequence;
    stream.TimestampStep = static_cast<uint32_t>(90000 / perSecond);
    return stream;
}

Plan leftOut(Plan plan, std::initializer_list<int> indexes)
{
    for (int index : indexes)
        LeaveOut(plan, index, index);
    return plan;
}

// Two SSRCs of the same source, slot by slot; each without the datagrams given.
Plan twoSsrcs(std::initializer_list<int> missingOfFirst, std::initializer_list<int> missingOfSecond)
{
    return Merge(leftOut(Stream(rtpAt(1000), 1000), missingOfFirst),
        leftOut(Stream(rtpAt(1000, 0x5eed0002, 30000), 1000), missingOfSecond));
}

const char* const clean = "Receiving";
const char* const withLoss = "Receiving with loss";
const char* const withErrors = "Receiving with errors";

INSTANTIATE_TEST_SUITE_P(Cases, StreamFaultCases,
    testing::Values(
        // Datagrams 5000 to 8999 of 12,000 gone: 0.8 s of silence, and the sequence and
        // the timestamp jump together, so it is loss, counted whole.
        FaultCase{"RtpRangeLeftOut",
            [] {
                Plan plan = Stream(rtpAt(5000), 12000);
                LeaveOut(plan, 5000, 8999);
                return plan;
            },
            5000, {"--max-loss", "5"}, 4,
            {{"datagrams", 8000}, {"lost_in_network", 4000}, {"dropped_by_host", 0}, {"late", 0}, {"out_of_order", 0},
                {"duplicates", 0}, {"restarts", 0}},
            {{"outage", 1}, {"restart", 0}}, "lost_in_network", withLoss},
        // Seven TS packets a datagram, each datagram alone, so that the counter
        // (modulo 16) sees every gap.
        FaultCase{"MpegTsThreeDatagramsLeftOut",
            [] {
                return leftOut(Stream(Ts{}, 300), {50, 150, 250});
            },
            500, {}, 4,
            {{"datagrams", 297}, {"lost_in_network", 21}, {"continuity_errors", 3}, {"duplicates", 0},
                {"dropped_by_host", 0}},
            {{"outage", 0}}, "lost_in_network", withLoss},
        FaultCase{"MpegTsDatagramSentTwice",
            [] {
                Plan plan = Stream(Ts{}, 300);
                SendTwice(plan, 100);
                return plan;
            },
            500, {}, 0, {{"datagrams", 301}, {"lost_in_network", 0}, {"duplicates", 1}, {"continuity_errors", 0}},
            {{"loss", 0}, {"outage", 0}}, nullptr, clean},
        // 7 of 700 TS packets on two PIDs is 1 %, within 5 %.
        FaultCase{"MpegTsOneOfAHundredOnTwoPids",
            [] {
                return leftOut(Stream(Ts{{0x100, 0x101}}, 100), {40});
            },
            100, {"--max-loss", "5"}, 0, {{"datagrams", 99}, {"lost_in_network", 7}, {"continuity_errors", 2}},
            {{"outage", 0}}, "lost_in_network", withLoss},
        FaultCase{"TwoSsrcsInterleaved", [] { return twoSsrcs({}, {}); }, 1000, {}, 0,
            {{"datagrams", 2000}, {"lost_in_network", 0}, {"duplicates", 0}}, {{"loss", 0}}, nullptr, withErrors},
        FaultCase{"TwoSsrcsEachLosingOne", [] { return twoSsrcs({300}, {600}); }, 1000, {}, 4,
            {{"datagrams", 1998}, {"lost_in_network", 2}, {"duplicates", 0}}, {}, "lost_in_network", withLoss},
        FaultCase{"RtpTwoSwapped",
            [] {
                Plan plan = Stream(rtpAt(1000), 1000);
                Swap(plan, 500, 501);
                return plan;
            },
            1000, {}, 0, {{"datagrams", 1000}, {"lost_in_network", 0}, {"out_of_order", 1}, {"late", 0}},
            {{"loss", 0}, {"outage", 0}}, nullptr, clean},
        // 80 places at 20 a second is 4 s late, but within the reorder window of 100.
        FaultCase{"RtpOneEightyPlacesLate",
            [] {
                Plan plan = Stream(rtpAt(20), 100);
                Delay(plan, 10, 80);
                return plan;
            },
            20, {}, 0, {{"datagrams", 100}, {"lost_in_network", 0}, {"out_of_order", 1}, {"late", 0}}, {{"loss", 0}},
            nullptr, clean},
        // 150 places is past the window: lost when the window passes it, then late.
        FaultCase{"RtpOneBeyondTheReorderWindow",
            [] {
                Plan plan = Stream(rtpAt(1000), 1000);
                Delay(plan, 300, 150);
                return plan;
            },
            1000, {}, 4, {{"datagrams", 1000}, {"lost_in_network", 1}, {"late", 1}, {"out_of_order", 0}}, {},
            "lost_in_network", withLoss},
        FaultCase{"RtpDatagramSentTwice",
            [] {
                Plan plan = Stream(rtpAt(1000), 1000);
                SendTwice(plan, 500);
                return plan;
            },
            1000, {}, 0, {{"datagrams", 1001}, {"lost_in_network", 0}, {"duplicates", 1}, {"out_of_order", 0}},
            {{"loss", 0}}, nullptr, clean},
        FaultCase{"RtpRestartWithANewSsrc",
            [] { return Stream(Switched(rtpAt(1000), rtpAt(1000, 0x0bad0002, 40000), 500), 1000); }, 1000, {}, 0,
            {{"datagrams", 1000}, {"lost_in_network", 0}, {"restarts", 1}}, {{"restart", 1}, {"loss", 0}}, "restarts",
            withErrors},
        // The same SSRC 3000 further on, its timestamp from elsewhere, following
        // itself from then on.
        FaultCase{"RtpRestartByAJumpWhoseTimestampDoesNotFollow",
            [] {
                Rtp jumped = rtpAt(1000, 0x5eed0001, 4000);
                jumped.FirstTimestamp = 0x12345678;
                return Stream(Switched(rtpAt(1000), jumped, 500), 1000);
            },
            1000, {}, 0, {{"datagrams", 1000}, {"lost_in_network", 0}, {"restarts", 1}}, {{"restart", 1}, {"loss", 0}},
            "restarts", withErrors}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.Name); });

// A second copy of the whole stream 200 datagrams behind (as a second path would
// give it): every datagram of the copy is a duplicate, none is loss.
TEST_F(StreamFaults, AWholeCopyOfTheStreamBehindIsDuplicatesNotLoss)
{
    constexpr int count = 2000;
    const Plan original = Stream(rtpAt(1000), count);
    const Plan copy = Stream(rtpAt(1000), count, 200);
    const auto program = run(Merge(original, copy), 1000);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(program->Finals().size(), 1u);
    const QJsonObject final = program->Finals().front();
    EXPECT_EQ(program->Status(), 0) << program->Err();
    EXPECT_EQ(figure(final, "datagrams"), std::optional<double>(2 * count));
    EXPECT_EQ(figure(final, "lost_in_network"), std::optional<double>(0));
    EXPECT_GE(figure(final, "duplicates").value_or(-1), 0.95 * count);
    EXPECT_LE(figure(final, "duplicates").value_or(-1), count);
    EXPECT_EQ(events(*program, "loss").size(), 0u);
}

// 300 ms without a datagram in a stream of 1,000 a second.
TEST_F(StreamFaults, ASilenceIsOneOutageOfItsLength)
{
    Plan plan = Stream(rtpAt(1000), 2000);
    Silence(plan, 1000, 300);
    const auto program = run(plan, 1000);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(program->Finals().size(), 1u);
    const QJsonObject final = program->Finals().front();
    EXPECT_EQ(program->Status(), 0) << program->Err();
    EXPECT_EQ(figure(final, "datagrams"), std::optional<double>(2000));
    EXPECT_EQ(figure(final, "lost_in_network"), std::optional<double>(0));
    EXPECT_NEAR(figure(final, "longest_gap_ms").value_or(-1), 300, 100);
    const std::vector<QJsonObject> outages = events(*program, "outage");
    ASSERT_EQ(outages.size(), 1u);
    EXPECT_TRUE(outages[0].value("ms").isDouble());
    EXPECT_NEAR(outages[0].value("ms").toDouble(-1), 300, 100);
    EXPECT_EQ(events(*program, "loss").size(), 0u);
}

// Unicast from another address to the port as fast as the peer can send, while the
// channel loses exactly 3 of its 500 in the network: the flood is other senders'
// and the socket's, never the channel's loss; what the host dropped of the channel
// is its own datagrams that were not counted. The host's UDP counters (the
// program's socket is its only one) tell what reached the socket.
TEST_F(StreamFaults, AFloodFromElsewhereIsNeitherTheChannelsLossNorItsDrops)
{
    constexpr double sent = 497;
    std::string floodFailure;
    // As long as the channel's 500 datagrams.
    const auto flood = [&] {
        try {
            const UniqueDescriptor sender = link->OpenPeerSender(NamespacePair::OtherSource);
            const sockaddr_in6 to = Destination(NamespacePair::HostAddress, port);
            const std::vector<unsigned char> datagram(1316, 0x47);
            for (const auto end = std::chrono::steady_clock::now() + 1s; std::chrono::steady_clock::now() < end;)
                sendto(sender.Get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                    sizeof to);
        } catch (const std::exception& error) {
            floodFailure = error.what();
        }
    };
    const long takenBefore = Snmp6Counter("Udp6InDatagrams");
    const long droppedBefore = Snmp6Counter("Udp6RcvbufErrors");
    const auto program = run(leftOut(Stream(rtpAt(500), 500), {100, 250, 400}), 500, {"--max-loss", "1"}, flood);
    const double taken = static_cast<double>(Snmp6Counter("Udp6InDatagrams") - takenBefore);
    const double droppedBySocket = static_cast<double>(Snmp6Counter("Udp6RcvbufErrors") - droppedBefore);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(floodFailure, "");
    ASSERT_EQ(program->Finals().size(), 1u);
    const QJsonObject final = program->Finals().front();
    const double datagrams = figure(final, "datagrams").value_or(-1);
    const double dropped = figure(final, "dropped_by_host").value_or(-1);
    const double others = figure(final, "other_senders").value_or(-1);
    EXPECT_EQ(figure(final, "lost_in_network"), std::optional<double>(3));
    EXPECT_GT(others, 0);
    EXPECT_EQ(datagrams + dropped, sent) << "the channel's own, taken or dropped by the host";
    EXPECT_EQ(datagrams + others, taken);
    EXPECT_EQ(figure(final, "socket_drops"), std::optional<double>(droppedBySocket));
    EXPECT_LE(dropped, droppedBySocket);
    const bool beyondLimit = (3 + dropped) * 100 > 1 * 500;
    EXPECT_EQ(program->Status(), beyondLimit ? 4 : 0) << program->Err();
    std::printf("flood: %.0f taken as other senders; the socket dropped %.0f, %.0f of them the channel's\n", others,
        droppedBySocket, dropped);
}

} // namespace
