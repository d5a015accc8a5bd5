// Channels that share a port, and pairs of legs that carry one stream twice over
// two links (a=group:DUP, ST 2022-7): the headless program on a host with two links
// to one source, its JSON figures, metrics, words and exit status against what the
// source sent on each link.

#include "HeadlessProgram.h"
#include "HttpRequest.h"
#include "OnTwoLinks.h"
#include "support/Kernel.h"
#include "support/TestStream.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace {

using namespace TestStream;
using namespace std::chrono_literals;
using Link = TwoLinks::Link;

constexpr int port = 5004;
constexpr int metricsPort = 9464;
constexpr double perSecond = 1000;

// What the source sends: a plan, out of one link, from one of its addresses.
struct Sending {
    Link On;
    const char* Source;
    std::string Group;
    int Port;
    Plan Datagrams;
};

// RTP at 90 kHz and 1,000 a second; each stream of a test its own SSRC and sequence.
Rtp stream(int number)
{
    Rtp rtp;
    rtp.Ssrc = 0x5eed0001u + static_cast<uint32_t>(number);
    rtp.FirstSequence = static_cast<uint16_t>(1000 + 10000 * number);
    return rtp;
}

bool isChannelFigures(const QJsonObject& object)
{
    return object.contains("channel") && !object.contains("event");
}

bool isPairFigures(const QJsonObject& object)
{
    return object.contains("pair") && !object.contains("event");
}

std::vector<QJsonObject> finalsOf(const HeadlessProgram& program, bool (*kind)(const QJsonObject&))
{
    std::vector<QJsonObject> found;
    for (const QJsonObject& object : program.Finals())
        if (kind(object))
            found.push_back(object);
    return found;
}

std::set<QString> keysOf(const QJsonObject& object)
{
    const QStringList keys = object.keys();
    return {keys.begin(), keys.end()};
}

std::vector<int> numbers(const QJsonValue& value)
{
    std::vector<int> found;
    for (const QJsonValue& number : value.toArray())
        found.push_back(number.toInt(-1));
    return found;
}

// The value of the sample of exactly that name and those labels; none when absent.
std::optional<double> sample(const QByteArray& exposition, const QByteArray& nameAndLabels)
{
    for (const QByteArray& line : exposition.split('\n'))
        if (line.startsWith(nameAndLabels + " "))
            return line.mid(nameAndLabels.size() + 1).toDouble();
    return std::nullopt;
}

std::optional<double> scraped(const QByteArray& nameAndLabels)
{
    return sample(
        HttpRequest("GET", "http://127.0.0.1:" + QString::number(metricsPort) + "/metrics").Body, nameAndLabels);
}

class SharedPortsAndPairs : public OnTwoLinks {
protected:
    QString interfaceName(Link link) const { return QString::fromStdString(links->HostInterface(link)); }

    // "GROUP,PORT,SOURCE,IFNAME".
    QString channel(const std::string& group, int channelPort, const char* source, Link link) const
    {
        return QString::fromStdString(group) + "," + QString::number(channelPort) + "," + source + ","
            + interfaceName(link);
    }

    // A session description of one stream sent twice on the port, leg 1 then leg 2,
    // paired by a=group:DUP, each leg with its group and its source; its file's path.
    QString pairDescription(const std::string (&legGroups)[2], const char* const (&sources)[2])
    {
        QByteArray text = "v=0\r\no=- 1 1 IN IP6 2001:db8:1::2\r\ns=twice\r\nt=0 0\r\na=group:DUP one two\r\n";
        const char* const mids[] = {"one", "two"};
        for (int leg = 0; leg < 2; ++leg) {
            const QByteArray group = QByteArray::fromStdString(legGroups[leg]);
            text += "m=video " + QByteArray::number(port) + " RTP/AVP 96\r\nc=IN IP6 " + group
                + "\r\na=source-filter: incl IN IP6 " + group + " " + sources[leg] + "\r\na=mid:" + mids[leg] + "\r\n";
        }
        const QString path = directory.filePath("pair" + QString::number(++descriptions) + ".sdp");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            ADD_FAILURE() << "cannot write " << path.toStdString();
        return path;
    }

    // Runs the program with the options, once `joined` channels are joined sends
    // every plan side by side from one thread, calls afterSending, and lets the run
    // end by itself three seconds after the longest plan. Every channel is left in
    // the end.
    std::unique_ptr<HeadlessProgram> run(const QStringList& options, const std::vector<Sending>& sendings, int joined,
        HeadlessProgram::Output output = HeadlessProgram::Output::Json, const std::function<void()>& afterSending = {})
    {
        int lastSlot = 0;
        for (const Sending& sending : sendings)
            if (!sending.Datagrams.empty())
                lastSlot = std::max(lastSlot, sending.Datagrams.back().Slot);
        auto program = std::make_unique<HeadlessProgram>(
            QStringList{"--interval", "0.2", "--duration", QString::number(lastSlot / perSecond + 3)} + options,
            output);
        if (!program->Joined(joined)) {
            program->Finish();
            ADD_FAILURE() << "not joined: " << program->Err();
            return program;
        }
        std::vector<UniqueDescriptor> sockets;
        std::vector<Leg> legs;
        for (const Sending& sending : sendings) {
            sockets.push_back(links->OpenSender(sending.On, sending.Source));
            legs.push_back({sockets.back().Get(), Destination(sending.Group, sending.Port), sending.Datagrams});
        }
        SendPaced(legs, perSecond);
        if (afterSending)
            afterSending();
        EXPECT_TRUE(program->Finish()) << program->Err();
        EXPECT_TRUE(ReadSourceFilters().empty()) << "a membership left behind";
        return program;
    }

    // The channel's final figures name the link it was joined on.
    void expectOn(const QJsonObject& final, Link link) const
    {
        EXPECT_EQ(final.value("interface").toString().toStdString(), links->HostInterface(link));
        EXPECT_EQ(final.value("ifindex").toInt(), links->HostInterfaceIndex(link));
    }

    QTemporaryDir directory;
    int descriptions = 0;
    std::string groups[2] = {UniqueGroup(), UniqueGroup()};
};

// One channel of a run sharing a port, and what the source sends it.
struct SharedChannel {
    int Group; // of the test's two
    int Port;
    const char* Source;
    Link On;
    int Count;
};

struct SharedPortCase {
    const char* Name;
    std::vector<SharedChannel> Channels;
    friend void PrintTo(const SharedPortCase& shared, std::ostream* out) { *out << shared.Name; }
};

class SharedPorts : public SharedPortsAndPairs, public testing::WithParamInterface<SharedPortCase> { };

// The channels' streams go out interleaved, slot by slot, so that a channel that
// took another's datagrams would count them and find their sequence foreign.
TEST_P(SharedPorts, EachChannelCountsExactlyWhatWasSentToItAndNothingElse)
{
    const std::vector<SharedChannel>& channels = GetParam().Channels;
    QStringList options;
    std::vector<Sending> sendings;
    for (size_t index = 0; index < channels.size(); ++index) {
        const SharedChannel& one = channels[index];
        const std::string& group = groups[one.Group];
        options << "-c" << channel(group, one.Port, one.Source, one.On);
        sendings.push_back({one.On, one.Source, group, one.Port, Stream(stream(static_cast<int>(index)), one.Count)});
    }
    const auto program = run(options, sendings, static_cast<int>(channels.size()));
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(program->Status(), 0) << program->Err();
    EXPECT_TRUE(program->AllLinesParsed());
    const std::vector<QJsonObject> finals = finalsOf(*program, isChannelFigures);
    ASSERT_EQ(finals.size(), channels.size());
    for (size_t index = 0; index < channels.size(); ++index) {
        SCOPED_TRACE("CH" + std::to_string(index + 1));
        const SharedChannel& one = channels[index];
        const QJsonObject& final = finals[index];
        EXPECT_EQ(final.value("channel").toInt(), static_cast<int>(index) + 1);
        const in6_addr group = ParseAddress(final.value("group").toString().toStdString());
        const in6_addr expectedGroup = ParseAddress(groups[one.Group]);
        EXPECT_TRUE(IN6_ARE_ADDR_EQUAL(&group, &expectedGroup));
        EXPECT_EQ(final.value("source").toString().toStdString(), one.Source);
        EXPECT_EQ(final.value("port").toInt(), one.Port);
        expectOn(final, one.On);
        EXPECT_EQ(final.value("datagrams").toInt(-1), one.Count);
        EXPECT_EQ(final.value("lost_in_network").toInt(-1), 0);
        EXPECT_EQ(final.value("dropped_by_host").toInt(-1), 0);
        EXPECT_EQ(final.value("duplicates").toInt(-1), 0);
        EXPECT_EQ(final.value("restarts").toInt(-1), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedPorts,
    testing::Values(
        // Not sharing: what the others are set against, and the links' own check.
        SharedPortCase{"OneGroupOnEachLinkOnTwoPorts",
            {{0, 5004, TwoLinks::RedSource, Link::Red, 40}, {0, 5006, TwoLinks::BlueSource, Link::Blue, 25}}},
        SharedPortCase{"TwoGroupsOnOneLink",
            {{0, port, TwoLinks::RedSource, Link::Red, 40}, {1, port, TwoLinks::RedSource, Link::Red, 25}}},
        SharedPortCase{"OneGroupFromTwoSourcesOnOneLink",
            {{0, port, TwoLinks::RedSource, Link::Red, 40}, {0, port, TwoLinks::RedOtherSource, Link::Red, 25}}},
        SharedPortCase{"OneGroupOnEachLinkFromItsSource",
            {{0, port, TwoLinks::RedSource, Link::Red, 40}, {0, port, TwoLinks::BlueSource, Link::Blue, 25}}},
        SharedPortCase{"OneGroupFromOneSourceOnEachLink",
            {{0, port, TwoLinks::RedSource, Link::Red, 40}, {0, port, TwoLinks::RedSource, Link::Blue, 25}}},
        SharedPortCase{"TwoGroupsOnOneLinkAndOneOfThemOnTheOther",
            {{0, port, TwoLinks::RedSource, Link::Red, 40}, {1, port, TwoLinks::RedSource, Link::Red, 25},
                {0, port, TwoLinks::BlueSource, Link::Blue, 30}}}),
    [](const testing::TestParamInfo<SharedPortCase>& info) { return std::string(info.param.Name); });

// Sharing a port among the run's own channels is no licence to share it with
// another program: its bind still fails, and the channel on another port goes on.
TEST_F(SharedPortsAndPairs, APortHeldByAnotherProgramStillFailsTheBindWithStatusOne)
{
    const UniqueDescriptor holder(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_port = htons(port);
    ASSERT_EQ(bind(holder.Get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0) << std::strerror(errno);

    const auto program = run({"-c", channel(groups[0], port, TwoLinks::RedSource, Link::Red), "-c",
                                 channel(groups[1], port, TwoLinks::RedSource, Link::Red), "-c",
                                 channel(groups[0], 5006, TwoLinks::BlueSource, Link::Blue)},
        {{Link::Blue, TwoLinks::BlueSource, groups[0], 5006, Stream(stream(0), 10)}}, 1);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(program->Status(), 1);
    EXPECT_NE(
        program->Err().find("bind() Error: Listen bind() ErrorCode:98 Address already in use\n"), std::string::npos)
        << program->Err();
    const std::vector<QJsonObject> finals = finalsOf(*program, isChannelFigures);
    ASSERT_EQ(finals.size(), 3u);
    EXPECT_EQ(finals[0].value("datagrams").toInt(-1), 0);
    EXPECT_EQ(finals[1].value("datagrams").toInt(-1), 0);
    EXPECT_EQ(finals[2].value("datagrams").toInt(-1), 10);
}

// A pair's legs with datagrams left out of each, and what merging them by sequence
// number must give. Leg 1 goes out of the red link, leg 2 out of the blue one.
struct PairCase {
    const char* Name;
    const char* Sources[2];
    bool TwoGroups; // one group on both links otherwise
    bool InterfacesGiven; // --interface red,blue; the route to each source otherwise
    int Gaps[2][2]; // the first and last datagram left out of each leg
    int LostAfterMerge; // left out of both
    int OnlyOn[2]; // arrived only on leg 1, only on leg 2
    int Status;
    friend void PrintTo(const PairCase& pair, std::ostream* out) { *out << pair.Name; }
};

constexpr int pairDatagrams = 1000;

class Pairs : public SharedPortsAndPairs, public testing::WithParamInterface<PairCase> { };

TEST_P(Pairs, EachLegCountsItsOwnLossAndThePairOnlyWhatBothLost)
{
    const PairCase& pair = GetParam();
    const std::string legGroups[2] = {groups[0], groups[pair.TwoGroups ? 1 : 0]};
    const Link legLinks[2] = {Link::Red, Link::Blue};
    QStringList options{"--sdp", pairDescription(legGroups, pair.Sources), "--metrics", QString::number(metricsPort)};
    if (pair.InterfacesGiven)
        options << "--interface" << interfaceName(Link::Red) + "," + interfaceName(Link::Blue);
    std::vector<Sending> legs;
    for (int leg = 0; leg < 2; ++leg) {
        Plan plan = Stream(stream(0), pairDatagrams);
        LeaveOut(plan, pair.Gaps[leg][0], pair.Gaps[leg][1]);
        legs.push_back({legLinks[leg], pair.Sources[leg], legGroups[leg], port, std::move(plan)});
    }
    const int merged = pairDatagrams - pair.LostAfterMerge;
    std::optional<double> scrapedDatagrams;
    std::optional<double> scrapedLoss;
    const auto program = run(options, legs, 2, HeadlessProgram::Output::Json, [&] {
        // Scraped while the run goes on, once the pair has taken all it will.
        WaitUntil(
            [&] {
                scrapedDatagrams = scraped("velmira_pair_datagrams_total{pair=\"1+2\"}");
                return scrapedDatagrams == std::optional<double>(merged);
            },
            2s);
        scrapedLoss = scraped("velmira_pair_lost_after_merge_total{pair=\"1+2\"}");
    });
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(program->Status(), pair.Status) << program->Err();
    EXPECT_TRUE(program->AllLinesParsed());
    const std::vector<QJsonObject> finals = finalsOf(*program, isChannelFigures);
    ASSERT_EQ(finals.size(), 2u);
    for (int leg = 0; leg < 2; ++leg) {
        SCOPED_TRACE("leg " + std::to_string(leg + 1));
        const int leftOut = pair.Gaps[leg][1] - pair.Gaps[leg][0] + 1;
        expectOn(finals[static_cast<size_t>(leg)], legLinks[leg]);
        EXPECT_EQ(finals[static_cast<size_t>(leg)].value("source").toString().toStdString(), pair.Sources[leg]);
        EXPECT_EQ(finals[static_cast<size_t>(leg)].value("datagrams").toInt(-1), pairDatagrams - leftOut);
        EXPECT_EQ(finals[static_cast<size_t>(leg)].value("lost_in_network").toInt(-1), leftOut);
        EXPECT_EQ(finals[static_cast<size_t>(leg)].value("dropped_by_host").toInt(-1), 0);
    }

    const std::set<QString> pairKeys{
        "time", "pair", "datagrams", "lost_after_merge", "only_on", "skew_ms", "skew_ms_max"};
    int intervals = 0;
    for (const QJsonObject& object : program->Objects())
        if (isPairFigures(object) && !object.contains("final")) {
            ++intervals;
            EXPECT_EQ(keysOf(object), pairKeys);
        }
    EXPECT_GE(intervals, 2) << "pair objects every interval";
    const std::vector<QJsonObject> pairFinals = finalsOf(*program, isPairFigures);
    ASSERT_EQ(pairFinals.size(), 1u);
    const QJsonObject& final = pairFinals.front();
    std::set<QString> finalKeys = pairKeys;
    finalKeys.insert("final");
    EXPECT_EQ(keysOf(final), finalKeys);
    EXPECT_EQ(numbers(final.value("pair")), (std::vector<int>{1, 2}));
    EXPECT_EQ(final.value("datagrams").toInt(-1), merged);
    EXPECT_EQ(final.value("lost_after_merge").toInt(-1), pair.LostAfterMerge);
    EXPECT_EQ(numbers(final.value("only_on")), (std::vector<int>{pair.OnlyOn[0], pair.OnlyOn[1]}));
    EXPECT_TRUE(final.value("skew_ms").isDouble());
    EXPECT_TRUE(final.value("skew_ms_max").isDouble());

    EXPECT_EQ(scrapedDatagrams, std::optional<double>(merged));
    EXPECT_EQ(scrapedLoss, std::optional<double>(pair.LostAfterMerge));
}

INSTANTIATE_TEST_SUITE_P(Cases, Pairs,
    testing::Values(
        // Each leg lost, but never the same datagram: the merged stream is whole.
        PairCase{"DisjointGapsOnOneGroup", {TwoLinks::RedSource, TwoLinks::BlueSource}, false, false,
            {{100, 149}, {300, 379}}, 0, {80, 50}, 0},
        // 150 to 159 lost on both.
        PairCase{"OverlappingGapsOnTwoGroups", {TwoLinks::RedSource, TwoLinks::BlueSource}, true, false,
            {{100, 159}, {150, 229}}, 10, {70, 50}, 4},
        // Both sources are reached over the red link; the option puts leg 2 on the blue one.
        PairCase{"InterfacesGivenOverTheRoute", {TwoLinks::RedSource, TwoLinks::RedOtherSource}, false, true,
            {{100, 149}, {300, 379}}, 0, {80, 50}, 0}),
    [](const testing::TestParamInfo<PairCase>& info) { return std::string(info.param.Name); });

class DelayedLeg : public SharedPortsAndPairs {
protected:
    static constexpr int delayMs = 30;

    // The pair on one group, every datagram of leg 2 sent the delay after the same
    // one of leg 1. The sender holds them back itself: the kernels this runs on
    // need not have netem.
    std::unique_ptr<HeadlessProgram> runDelayed(HeadlessProgram::Output output)
    {
        const std::string legGroups[2] = {groups[0], groups[0]};
        const char* const sources[2] = {TwoLinks::RedSource, TwoLinks::BlueSource};
        Plan late = Stream(stream(0), pairDatagrams);
        Silence(late, 0, static_cast<int>(delayMs * perSecond / 1000));
        return run({"--sdp", pairDescription(legGroups, sources)},
            {{Link::Red, sources[0], groups[0], port, Stream(stream(0), pairDatagrams)},
                {Link::Blue, sources[1], groups[0], port, std::move(late)}},
            2, output);
    }
};

TEST_F(DelayedLeg, TheSkewIsTheDelay)
{
    const auto program = runDelayed(HeadlessProgram::Output::Json);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(program->Status(), 0) << program->Err();
    const std::vector<QJsonObject> pairFinals = finalsOf(*program, isPairFigures);
    ASSERT_EQ(pairFinals.size(), 1u);
    const QJsonObject& final = pairFinals.front();
    EXPECT_EQ(final.value("datagrams").toInt(-1), pairDatagrams);
    EXPECT_EQ(final.value("lost_after_merge").toInt(-1), 0);
    // The links add microseconds, the sender's pace a fraction of a millisecond.
    const double skew = final.value("skew_ms").toDouble(-1);
    EXPECT_NEAR(skew, delayMs, 3);
    EXPECT_GE(final.value("skew_ms_max").toDouble(-1), skew);
}

// In words: each leg's line says its interface came from the route, and the
// pair's line names the class its skew falls in.
TEST_F(DelayedLeg, TheTextSaysHowEachLegsInterfaceWasPickedAndThePairsClass)
{
    const auto program = runDelayed(HeadlessProgram::Output::Text);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(program->Status(), 0) << program->Err();
    std::vector<std::string> picked;
    std::vector<std::string> pairLines;
    for (const std::string& line : program->Lines()) {
        if (line.find("picked by the route to the source") != std::string::npos)
            picked.push_back(line);
        if (line.find("PAIR CH1+CH2") != std::string::npos)
            pairLines.push_back(line);
    }
    for (const Link link : {Link::Red, Link::Blue})
        EXPECT_TRUE(std::any_of(picked.begin(), picked.end(),
            [&](const std::string& line) { return line.find(links->HostInterface(link)) != std::string::npos; }))
            << "no line says " << links->HostInterface(link) << " was picked by the route";
    ASSERT_FALSE(pairLines.empty());
    EXPECT_NE(pairLines.back().find("class B"), std::string::npos) << pairLines.back();
}

// Legs without RTP have no sequence numbers to merge by: said once, no pair
// figures, and each leg judged on its own, so a leg's loss is the run's.
TEST_F(SharedPortsAndPairs, LegsWithoutRtpAreSaidOnceNotToBeMergedAndAreJudgedAlone)
{
    const std::string legGroups[2] = {groups[0], groups[1]};
    const char* const sources[2] = {TwoLinks::RedSource, TwoLinks::BlueSource};
    Plan lossy = Stream(Ts{}, 300);
    LeaveOut(lossy, 100, 100);
    const auto program = run({"--sdp", pairDescription(legGroups, sources)},
        {{Link::Red, sources[0], groups[0], port, Stream(Ts{}, 300)},
            {Link::Blue, sources[1], groups[1], port, std::move(lossy)}},
        2);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(program->Status(), 4) << program->Err();
    int said = 0;
    for (const QJsonObject& object : program->Objects())
        if (object.value("event").toString() == "not_mergeable") {
            ++said;
            EXPECT_EQ(numbers(object.value("pair")), (std::vector<int>{1, 2}));
        }
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(std::none_of(program->Objects().begin(), program->Objects().end(), isPairFigures));
    const std::vector<QJsonObject> finals = finalsOf(*program, isChannelFigures);
    ASSERT_EQ(finals.size(), 2u);
    EXPECT_EQ(finals[0].value("lost_in_network").toInt(-1), 0);
    EXPECT_EQ(finals[1].value("lost_in_network").toInt(-1), 7);
}

TEST_F(SharedPortsAndPairs, ASourceWithNoRouteEndsTheRunWithALineNamingItsSection)
{
    const std::string legGroups[2] = {groups[0], groups[0]};
    const char* const sources[2] = {TwoLinks::RedSource, TwoLinks::UnroutedSource};
    HeadlessProgram program({"--sdp", pairDescription(legGroups, sources), "--duration", "3"});
    ASSERT_TRUE(program.Finish(10s));
    EXPECT_EQ(program.Status(), 1);
    EXPECT_NE(program.Err().find("media section 2"), std::string::npos) << program.Err();
    EXPECT_TRUE(ReadSourceFilters().empty()) << "a membership left behind";
}

} // namespace
