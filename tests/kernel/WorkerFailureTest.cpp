// Every set-up failure ends in its box, an idle row and no socket left open.

#include "platform/Strings.h"
#include "platform/SystemErrorText.h"
#include "support/BoxRecorder.h"
#include "support/Kernel.h"
#include "support/Worker.h"

#include <gtest/gtest.h>

#include <netdb.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>

namespace {

constexpr const char* anyGroup = "<unique group>";
constexpr const char* source = "2001:db8::1";
constexpr const char* resolverFormat = "getaddrinfo() failed with error:%d\n%s";
constexpr const char* resolverCaption = "getaddrinfo() Error";

// Each row states only what sets it apart: a resolver failure on loopback unless
// it says otherwise.
struct Failure {
    const char* name;
    const char* group = anyGroup;
    const char* port = "0";
    const char* source = ::source;
    int interfaceIndex = 0; // 0: the loopback interface
    bool portTaken = false; // another socket holds the row's port
    const char* format = resolverFormat;
    int code = 0;
    const char* caption = resolverCaption;

    friend void PrintTo(const Failure& param, std::ostream* out) { *out << param.name; }
};

std::string expectedText(const Failure& failure)
{
    return Format(failure.format, failure.code, FormatArg(SystemErrorText(failure.code)));
}

class WorkerSetUpFailure : public testing::TestWithParam<Failure> { };

TEST_P(WorkerSetUpFailure, ShowsItsBoxAndEndsIdleWithTheSocketClosed)
{
    const Failure& failure = GetParam();
    const ReservedUdpPort taken;
    const int socketsBefore = OpenSocketCount();

    const ChannelSettings settings{failure.group == anyGroup ? UniqueGroup() : failure.group,
        failure.portTaken ? taken.Text() : failure.port, failure.source,
        failure.interfaceIndex == 0 ? LoopbackIndex() : failure.interfaceIndex};
    RowButtons row;
    BoxRecorder boxes;
    const StopWorkersAtEnd stopWorkers;
    QPointer<TMC_Thread> worker = StartWorker(new TMC_Thread(true), settings, row);

    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text, expectedText(failure));
    EXPECT_EQ(shown[0].Caption, failure.caption);
    EXPECT_EQ(shown[0].Flags, MB_ICONERROR);
    EXPECT_NE(shown[0].CallingThread, std::this_thread::get_id());
    EXPECT_TRUE(row.Idle());
    EXPECT_EQ(OpenSocketCount(), socketsBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerSetUpFailure,
    testing::Values(Failure{.name = "PortNameUnknownToTheResolver", .port = "abc", .code = EAI_SERVICE},
        Failure{.name = "PortAbove65535", .port = "70000", .code = EAI_SERVICE},
        Failure{.name = "PortFarAbove65535", .port = "99999999999999999999", .code = EAI_SERVICE},
        Failure{.name = "NegativePort", .port = "-1", .code = EAI_SERVICE},
        Failure{.name = "PortHeldByAnotherSocket",
            .portTaken = true,
            .format = "Listen bind() ErrorCode:%d\n%s",
            .code = EADDRINUSE,
            .caption = "bind() Error"},
        Failure{.name = "GroupNotMulticast",
            .group = "2001:db8::99",
            .format = "Join failed with error:%d\n%s",
            .code = EINVAL,
            .caption = "Join Error"},
        Failure{.name = "InterfaceThatDoesNotExist",
            .interfaceIndex = 999999,
            .format = "Join failed with error:%d\n%s",
            .code = ENODEV,
            .caption = "Join Error"},
        Failure{.name = "GroupIsIPv4Literal", .group = "232.1.1.1", .code = EAI_ADDRFAMILY},
        Failure{.name = "SourceIsIPv4Literal", .source = "192.0.2.1", .code = EAI_ADDRFAMILY},
        Failure{.name = "EmptyGroup", .group = "", .code = EAI_NONAME},
        Failure{.name = "EmptySource", .source = "", .code = EAI_NONAME},
        Failure{.name = "EveryTextEmpty", .group = "", .port = "", .source = "", .code = EAI_NONAME}),
    [](const auto& info) { return std::string(info.param.name); });

// A worker whose thread, once running, waits for the test before it sets up the
// channel.
class GatedWorker : public TMC_Thread {
public:
    GatedWorker()
        : TMC_Thread(true)
    {
    }
    std::atomic<bool> Running{false};
    std::atomic<bool> Go{false};

protected:
    void Execute() override
    {
        Running = true;
        Go.wait(false);
        TMC_Thread::Execute();
    }
};

TEST(WorkerSocketFailure, NoDescriptorLeftShowsTheSocketBoxAndEndsIdle)
{
    const ChannelSettings settings{UniqueGroup(), "0", source, LoopbackIndex()};
    RowButtons row;
    BoxRecorder boxes;
    const StopWorkersAtEnd stopWorkers;

    // Every descriptor from the lowest free one up is out of reach from the start
    // of the worker's set-up until its box. UndefinedBehaviorSanitizer needs a
    // descriptor for each type check it has not made before, so a first worker
    // takes the same road while descriptors are still there, and the thread is
    // started before the limit.
    QPointer<TMC_Thread> rehearsal = StartWorker(new TMC_Thread(true), {settings.Group, "abc", source, 1}, row);
    ASSERT_TRUE(WaitUntil([&] { return rehearsal.isNull(); }));
    boxes.Clear();
    auto* gated = new GatedWorker;
    QPointer<TMC_Thread> worker = StartWorker(gated, settings, row);
    ASSERT_TRUE(WaitWithoutServing([&] { return gated->Running.load(); }));
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlimit saved = limit;
    const int lowestFree = dup(0);
    close(lowestFree);
    limit.rlim_cur = static_cast<rlim_t>(lowestFree);
    setrlimit(RLIMIT_NOFILE, &limit);
    gated->Go = true;
    gated->Go.notify_one();
    // The box needs nothing of the main thread, so the limit is lifted before the
    // worker's end is served.
    WaitWithoutServing([&] { return !boxes.Boxes().empty(); });
    setrlimit(RLIMIT_NOFILE, &saved);

    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, "socket() Error");
    EXPECT_EQ(
        shown[0].Text, Format("Listen socket() failed with error:%d\n%s", EMFILE, SystemErrorText(EMFILE).c_str()));
    EXPECT_TRUE(row.Idle());
}

// A worker that runs out of memory while joined.
class ThrowingWorker : public TMC_Thread {
public:
    ThrowingWorker()
        : TMC_Thread(true)
    {
    }

protected:
    int ReceiveBatch(SOCKET, mmsghdr*, unsigned) override { throw std::bad_alloc(); }
};

TEST(WorkerThatThrows, EndsLikeAnyOtherWithTheRowIdleAndTheSocketClosed)
{
    ReservedUdpPort port;
    const ChannelSettings settings{UniqueGroup(), port.Text(), source, LoopbackIndex()};
    RowButtons row;
    BoxRecorder boxes;
    const StopWorkersAtEnd stopWorkers;
    const int socketsBefore = OpenSocketCount() - 1; // less the reservation

    port.Release();
    QPointer<TMC_Thread> worker = StartWorker(new ThrowingWorker, settings, row);
    // The worker receives once something is queued.
    ASSERT_TRUE(WaitUntil([&] { return IncludeCount(settings.InterfaceIndex, settings.Group, settings.Source) == 1; }));
    SendToLoopback(port.Number());

    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    EXPECT_TRUE(row.Idle());
    EXPECT_EQ(OpenSocketCount(), socketsBefore);
    EXPECT_EQ(IncludeCount(settings.InterfaceIndex, settings.Group, settings.Source), 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace
