// The whole program in a process of its own, with three rows joined on loopback.

#include "support/Kernel.h"
#include "support/Probe.h"
#include "support/Require.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

const std::string source = "2001:db8::9";

// Puts the arguments in the order the probe reads them: interface, source, state, way of closing,
// then the pairs. Three groups give 4 + 6 = 10 arguments, the most it accepts. Port "0" leaves the
// choice of port to the system, so the rows do not compete for one.
QStringList threeRowsJoinedThenClosed(const std::vector<std::string>& groups, const char* closing = "menu")
{
    QStringList arguments{QString::number(LoopbackIndex()), QString::fromStdString(source), "joined", closing};
    for (const std::string& group : groups)
        arguments << QString::fromStdString(group) << "0";
    return arguments;
}

class ExitWithThreeRowsJoined : public testing::TestWithParam<const char*> { };

TEST_P(ExitWithThreeRowsJoined, LeavesEveryChannelAndEndsWithStatusZero)
{
    const std::vector<std::string> groups{UniqueGroup(), UniqueGroup(), UniqueGroup()};

    const ProbeRun run = RunProbe(CLOSING_PROBE, threeRowsJoinedThenClosed(groups, GetParam()));
    ASSERT_TRUE(run.Finished);
    // "joined" is printed only once every row holds its channel, so the zero counts below mean
    // channels that were left, not channels that were never joined. "ended" shows that the workers
    // finished in order.
    EXPECT_EQ(run.Lines, (std::vector<std::string>{"joined", "exiting", "ended"}));
    EXPECT_FALSE(run.Crashed);
    EXPECT_EQ(run.ExitCode, 0);
    for (const std::string& group : groups)
        EXPECT_EQ(IncludeCount(LoopbackIndex(), group, source), 0) << group;
}

// File > Exit and the window's close box end the program alike.
INSTANTIATE_TEST_SUITE_P(Closing, ExitWithThreeRowsJoined, testing::Values("menu", "closebox"),
    [](const auto& info) { return std::string(info.param) == "menu" ? "ByMenu" : "ByCloseBox"; });

// A copy of the program that an unprivileged user may run, wherever the build is.
class UnprivilegedCopy {
public:
    UnprivilegedCopy()
    {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/velmira-unprivileged-XXXXXX";
        directory_ = mkdtemp(pattern);
        // mkdtemp makes the directory for its owner only. Another user needs read and search
        // permission to reach the program inside.
        chmod(directory_.c_str(), 0755);
        program_ = directory_ + "/closing_probe";
        std::filesystem::copy_file(CLOSING_PROBE, program_);
        chmod(program_.c_str(), 0755);
    }
    ~UnprivilegedCopy() { std::filesystem::remove_all(directory_); }
    // The destructor deletes the directory, so a second object with the same path would remove it
    // while the first still needs it.
    UnprivilegedCopy(const UnprivilegedCopy&) = delete;
    UnprivilegedCopy& operator=(const UnprivilegedCopy&) = delete;

    QString Program() const { return QString::fromStdString(program_); }

private:
    std::string directory_;
    std::string program_;
};

TEST(Privileges, AnUnprivilegedUserJoinsAndLeavesEveryRow)
{
    // Without root the loopback tests already run unprivileged.
    SKIP_OR_FAIL_IF(geteuid() == 0 ? std::nullopt : std::optional<std::string>("switching users needs root"));
    const std::vector<std::string> groups{UniqueGroup(), UniqueGroup(), UniqueGroup()};
    const UnprivilegedCopy copy;
    // Clearing the groups drops the supplementary groups that root's process would otherwise pass
    // on. The "--" ends setpriv's own options, so what follows is the program and its arguments.
    const QStringList asNobody{
        "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--no-new-privs", "--", copy.Program()};

    const ProbeRun run = RunProbe("setpriv", asNobody + threeRowsJoinedThenClosed(groups));
    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.Lines, (std::vector<std::string>{"joined", "exiting", "ended"}));
    EXPECT_EQ(run.ExitCode, 0);
    for (const std::string& group : groups)
        EXPECT_EQ(IncludeCount(LoopbackIndex(), group, source), 0) << group;
}

} // namespace
