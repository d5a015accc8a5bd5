// A row left while its group's name is still being looked up, and joined again at
// once on the same port: the left channel never reaches the wire, the new one is
// held without a box, and the program still closes at once and in order.

#include "OnTheLink.h"
#include "support/Kernel.h"
#include "support/Probe.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* slowName = "channel.velmira.test";
constexpr std::chrono::milliseconds answerDelay{1000};
// As for closing from any state: the workers' bound plus margin.
constexpr std::chrono::milliseconds closingBound{3000};
// From the probe's start to the next channel held on the left row's port: well
// above a start under load, well below the resolver's own give-up (5 s a try, two
// tries) that a left worker still waiting for its lookup would add.
constexpr std::chrono::milliseconds nextJoinBound{6000};

struct NameServerCase {
    const char* name;
    bool answers; // after answerDelay, or never
    friend void PrintTo(const NameServerCase& server, std::ostream* out) { *out << server.name; }
};

class LeaveDuringLookup : public OnTheLink, public testing::WithParamInterface<NameServerCase> {
protected:
    static bool NamesGroup(const std::vector<MldRecord>& records, const std::string& group)
    {
        const in6_addr address = ParseAddress(group);
        for (const MldRecord& record : records)
            if (IN6_ARE_ADDR_EQUAL(&record.Group, &address))
                return true;
        return false;
    }
};

TEST_P(LeaveDuringLookup, NeverJoinsTheLeftChannelAndTheNextJoinOnThePortHoldsAtOnce)
{
    const std::string leftGroup = UniqueGroup();
    const std::string nextGroup = UniqueGroup();
    if (GetParam().answers)
        link->UseSlowNameServer(slowName, leftGroup, answerDelay);
    else
        link->UseSilentNameServer();
    // The host's namespace is the test's own, so no other process holds a port there.
    const int port = 5000;
    const QStringList arguments{"netns", "exec", QString::fromStdString(link->HostNamespace()), REJOIN_PROBE,
        QString::number(link->HostInterfaceIndex()), NamespacePair::PeerSource, slowName,
        QString::fromStdString(nextGroup), QString::number(port)};

    // Watched until the next channel is on the wire and the left worker's lookup
    // has had its answer, so a join of the left channel would have followed.
    std::vector<MldRecord> records;
    std::chrono::steady_clock::time_point joinedAt;
    const auto whileJoined = [&] {
        joinedAt = std::chrono::steady_clock::now();
        records = CaptureMldRecords(capture, [&](const std::vector<MldRecord>& seen) {
            return Seen(seen, nextGroup, {MldRecord::AllowNewSources, MldRecord::ChangeToInclude})
                && (!GetParam().answers || link->AnswersGiven() > 0);
        });
    };
    const ProbeRun run = RunProbe("ip", arguments, whileJoined);

    ASSERT_TRUE(run.Finished);
    EXPECT_FALSE(run.Crashed);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_LT(run.Closing, closingBound);
    EXPECT_LT(joinedAt - run.Started, nextJoinBound);
    for (const std::string& line : run.Lines)
        EXPECT_NE(line.rfind("box ", 0), 0u) << line;
    ASSERT_FALSE(run.Lines.empty());
    EXPECT_EQ(run.Lines.back(), "ended");
    // The left worker really was in its lookup.
    EXPECT_GT(GetParam().answers ? link->AnswersGiven() : link->QueriesTaken(), 0);

    const auto later = CaptureMldRecords(capture,
        [&](const std::vector<MldRecord>& seen) { return Seen(seen, nextGroup, {MldRecord::BlockOldSources}); });
    records.insert(records.end(), later.begin(), later.end());
    EXPECT_TRUE(Seen(records, nextGroup, {MldRecord::AllowNewSources, MldRecord::ChangeToInclude}));
    EXPECT_TRUE(Seen(records, nextGroup, {MldRecord::BlockOldSources}));
    EXPECT_FALSE(NamesGroup(records, leftGroup));
}

INSTANTIATE_TEST_SUITE_P(NameServers, LeaveDuringLookup,
    testing::Values(NameServerCase{"Slow", true}, NameServerCase{"Silent", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
