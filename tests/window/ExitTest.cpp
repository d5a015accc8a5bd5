// File > Exit with every row joined: each channel is left before the process ends,
// and it ends with status 0.

#include "support/Kernel.h"
#include "support/Probe.h"

#include <gtest/gtest.h>

#include <net/if.h>

namespace {

TEST(Exit, WithThreeRowsJoinedLeavesEveryChannelAndEndsWithStatusZero)
{
    const int loopback = static_cast<int>(if_nametoindex("lo"));
    const std::string source = "2001:db8::9";
    const std::vector<std::string> groups{UniqueGroup(), UniqueGroup(), UniqueGroup()};
    QStringList arguments{QString::number(loopback), QString::fromStdString(source), "joined", "menu"};
    for (const std::string& group : groups)
        arguments << QString::fromStdString(group) << QString::number(FreeUdpPort());

    const ProbeRun run = RunProbe(WINDOW_PROBE, arguments);
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.Lines, (std::vector<std::string>{"joined", "exiting"}));
    EXPECT_FALSE(run.Crashed);
    EXPECT_EQ(run.ExitCode, 0);
    for (const std::string& group : groups)
        EXPECT_EQ(IncludeCount(loopback, group, source), 0) << group;
}

} // namespace
