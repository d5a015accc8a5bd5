// File > Exit with every row joined: each channel is left before the process ends,
// and it ends at once with status 0.

#include "support/Kernel.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <net/if.h>

namespace {

TEST(Exit, WithThreeRowsJoinedLeavesEveryChannelAndEndsWithStatusZero)
{
    const std::string source = "2001:db8::9";
    const std::vector<std::string> groups{UniqueGroup(), UniqueGroup(), UniqueGroup()};
    QStringList arguments{QString::fromStdString(source)};
    for (const std::string& group : groups)
        arguments << QString::fromStdString(group) << QString::number(FreeUdpPort());

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(EXIT_PROBE, arguments);
    ASSERT_TRUE(program.waitForReadyRead(20000));
    EXPECT_EQ(program.readLine().trimmed(), "joined");

    // A hang shows as the bound passing; the program itself waits at most 1.5 s.
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const int loopback = static_cast<int>(if_nametoindex("lo"));
    for (const std::string& group : groups)
        EXPECT_EQ(IncludeCount(loopback, group, source), 0) << group;
}

} // namespace
