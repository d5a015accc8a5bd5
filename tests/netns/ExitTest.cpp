// The whole program closed from every row state, on a real link: it ends at once
// with status 0, and every channel it had joined is withdrawn on the wire.

#include "OnTheLink.h"
#include "support/Kernel.h"
#include "support/Probe.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// "About two seconds": the program gives its workers 1.5 s; the rest is margin
// for a loaded machine and the sanitizers.
constexpr std::chrono::milliseconds closingBound{3000};

class ExitOnTheWire : public OnTheLink {
protected:
    QStringList probeArguments(const char* state, const char* closing)
    {
        QStringList arguments{QString::number(link->HostInterfaceIndex()), NamespacePair::PeerSource, state, closing};
        for (const std::string& group : groups)
            arguments << QString::fromStdString(group) << "0";
        return arguments;
    }

    std::vector<std::string> groups{UniqueGroup(), UniqueGroup(), UniqueGroup()};
};

// What the link sees of each row's channel by the time the process has ended.
enum class Wire {
    Nothing,
    JoinedThenLeft,
    // Closed right after Join: the worker may not have started, or may finish its
    // join first; either way nothing stays joined.
    NothingLeftJoined,
};

struct ExitCase {
    const char* name;
    const char* state;
    const char* closing;
    Wire wire;
    friend void PrintTo(const ExitCase& exit, std::ostream* out) { *out << exit.name; }
};

class ExitFromEveryState : public ExitOnTheWire, public testing::WithParamInterface<ExitCase> { };

TEST_P(ExitFromEveryState, EndsPromptlyWithStatusZeroAndEveryChannelWithdrawn)
{
    const ExitCase& exit = GetParam();
    // The joins are on the wire before the window closes; otherwise the kernel
    // may fold a join and the leave right after it into one report.
    std::vector<MldRecord> records;
    const auto announcedAll = [&] {
        records = CaptureMldRecords(capture, [&](const std::vector<MldRecord>& seenSoFar) {
            for (const std::string& group : groups)
                if (!Seen(seenSoFar, group, {MldRecord::AllowNewSources, MldRecord::ChangeToInclude}))
                    return false;
            return true;
        });
    };
    const ProbeRun run = RunProbe(CLOSING_PROBE, probeArguments(exit.state, exit.closing), announcedAll);

    ASSERT_TRUE(run.Finished);
    EXPECT_FALSE(run.Crashed);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_LT(run.Closing, closingBound);
    // Every worker ended in order: the program did not have to give up on one.
    ASSERT_FALSE(run.Lines.empty());
    EXPECT_EQ(run.Lines.back(), "ended");
    for (const std::string& group : groups)
        EXPECT_EQ(IncludeCount(link->HostInterfaceIndex(), group, NamespacePair::PeerSource), 0) << group;

    // Every channel announced on the wire is withdrawn there too. Without a join
    // to wait for, the whole second is watched.
    const bool joined = exit.wire == Wire::JoinedThenLeft;
    const auto allWithdrawn = [&](const std::vector<MldRecord>& later) {
        for (const std::string& group : groups)
            if (!joined || !Seen(later, group, {MldRecord::BlockOldSources}))
                return false;
        return true;
    };
    const auto later = CaptureMldRecords(capture, allWithdrawn, std::chrono::seconds(joined ? 10 : 1));
    records.insert(records.end(), later.begin(), later.end());
    for (const std::string& group : groups) {
        SCOPED_TRACE(group);
        const bool announced = Seen(records, group, {MldRecord::AllowNewSources, MldRecord::ChangeToInclude});
        const bool withdrawn = Seen(records, group, {MldRecord::BlockOldSources});
        switch (exit.wire) {
        case Wire::Nothing:
            EXPECT_FALSE(announced || withdrawn);
            break;
        case Wire::JoinedThenLeft:
            EXPECT_TRUE(announced && withdrawn);
            break;
        case Wire::NothingLeftJoined:
            EXPECT_TRUE(withdrawn || !announced);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(States, ExitFromEveryState,
    testing::Values(ExitCase{"IdleByMenu", "idle", "menu", Wire::Nothing},
        ExitCase{"IdleByCloseBox", "idle", "closebox", Wire::Nothing},
        ExitCase{"InSetUpByMenu", "setup", "menu", Wire::NothingLeftJoined},
        ExitCase{"InSetUpByCloseBox", "setup", "closebox", Wire::NothingLeftJoined},
        ExitCase{"JoinedByMenu", "joined", "menu", Wire::JoinedThenLeft},
        ExitCase{"JoinedByCloseBox", "joined", "closebox", Wire::JoinedThenLeft},
        ExitCase{"WindingDownAfterLeaveByMenu", "leaving", "menu", Wire::JoinedThenLeft},
        ExitCase{"WindingDownAfterLeaveByCloseBox", "leaving", "closebox", Wire::JoinedThenLeft}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExitOnTheWire, EndsPromptlyWhileAWorkerWaitsForANameServerThatNeverAnswers)
{
    link->UseSilentNameServer();
    const QStringList arguments{"netns", "exec", QString::fromStdString(link->HostNamespace()), CLOSING_PROBE,
        QString::number(link->HostInterfaceIndex()), NamespacePair::PeerSource, "resolving", "menu",
        "channel.velmira.test", "0"};

    const ProbeRun run = RunProbe("ip", arguments);
    ASSERT_TRUE(run.Finished);
    EXPECT_FALSE(run.Crashed);
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_LT(run.Closing, closingBound);
    // The worker really was waiting on the name server when the window closed,
    // and it walked away from the lookup and ended in order.
    EXPECT_GT(link->QueriesTaken(), 0);
    ASSERT_FALSE(run.Lines.empty());
    EXPECT_EQ(run.Lines.back(), "ended");
}

} // namespace
