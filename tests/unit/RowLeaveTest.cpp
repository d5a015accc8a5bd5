// The end of a row's channel is not a fault: once the row's worker is asked to
// leave the channel (Leave, the window closing, the end of a headless run), the
// row does not read the kernel's tables again, so the kernel letting go of the
// membership it was asked to drop is never logged as lost or dropped for good.

#include "engine/ChannelRow.h"
#include "engine/EventLog.h"
#include "engine/MC_Thread.h"
#include "host/KernelView.h"
#include "support/Kernel.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A group no test joins: the kernel's own tables never list it.
constexpr const char* group = "ff3e::4243";
constexpr const char* source = "2001:db8:1::2";

sockaddr_in6 address(const char* text)
{
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(5000);
    address.sin6_addr = ParseAddress(text);
    return address;
}

// The kernel's tables as they are while it holds the channel on the loopback.
KernelView holding()
{
    const int loopback = LoopbackIndex();
    KernelView kernel;
    kernel.Filters = std::vector<SourceFilterEntry>{{loopback, "lo", ParseAddress(group), ParseAddress(source), 1, 0}};
    kernel.Groups = std::vector<GroupEntry>{{loopback, "lo", ParseAddress(group), 1, true}};
    return kernel;
}

class RowLeave : public testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&log, &EventLog::LineAdded, &log,
            [this](const QString& line) { lines.push_back(line.mid(13).toStdString()); }); // without the time
        // A worker never resumed: the test's thread publishes its join and hands
        // its moments over in its place.
        row.Start(*worker);
        worker->Counters().PublishJoined(address(group), address(source), LoopbackIndex());
        row.Refresh(holding());
        ASSERT_EQ(row.Status().HeldByKernel, true);
        lines.clear();
    }

    EventLog log;
    std::vector<std::string> lines;
    ChannelRow row{0, log};
    const std::unique_ptr<TMC_Thread> worker = std::make_unique<TMC_Thread>(true);
};

// What the row's own leave must not say is what it says when the kernel lets go
// while the row holds the channel.
TEST_F(RowLeave, TheKernelLettingGoWhileJoinedIsLogged)
{
    row.Refresh(KernelView::Read());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "CH1 kernel no longer holds it (seen)");
}

TEST_F(RowLeave, TheRowsOwnLeaveIsNoFault)
{
    worker->Terminate();
    // The refresher may come round after the kernel has let go and before the
    // worker's leave has reached the row, and again before the worker has ended.
    row.Refresh(KernelView::Read());
    worker->OnMoment(WorkerMoment::Now(WorkerMoment::Left));
    row.Refresh(KernelView{});
    const std::vector<std::string> expected = {"CH1 left"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(row.Status().HeldByKernel, true) << "the status stays as it was before the leave";
}

} // namespace
