// Every set-up failure ends in its box, an idle row and no socket left open.

#include "platform/Strings.h"
#include "platform/SystemErrorText.h"
#include "support/BoxRecorder.h"
#include "support/Kernel.h"
#include "support/Worker.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <netdb.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <thread>

namespace {

constexpr const char* anyPort = "<free port>";
constexpr const char* anyGroup = "<unique group>";

struct Failure {
    const char* name;
    const char* group;
    const char* port;
    const char* source;
    int interfaceIndex; // 0: the loopback interface
    bool portTaken; // another socket holds the port first
    const char* format;
    int code;
    const char* caption;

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
    const int port = FreeUdpPort();
    const int socketsBefore = OpenSocketCount();

    int holder = -1;
    if (failure.portTaken) {
        holder = socket(AF_INET6, SOCK_DGRAM, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }

    const ChannelSettings settings{failure.group == anyGroup ? UniqueGroup() : failure.group,
        failure.port == anyPort ? std::to_string(port) : failure.port, failure.source,
        failure.interfaceIndex == 0 ? static_cast<int>(if_nametoindex("lo")) : failure.interfaceIndex};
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
    if (holder >= 0)
        close(holder);
    EXPECT_EQ(OpenSocketCount(), socketsBefore);
}

constexpr const char* source = "2001:db8::1";
constexpr const char* resolverFormat = "getaddrinfo() failed with error:%d\n%s";
constexpr const char* resolverCaption = "getaddrinfo() Error";

INSTANTIATE_TEST_SUITE_P(Cases, WorkerSetUpFailure,
    testing::Values(Failure{"PortNameUnknownToTheResolver", anyGroup, "abc", source, 0, false, resolverFormat,
                        EAI_SERVICE, resolverCaption},
        Failure{"PortAbove65535", anyGroup, "70000", source, 0, false, resolverFormat, EAI_SERVICE, resolverCaption},
        Failure{"PortFarAbove65535", anyGroup, "99999999999999999999", source, 0, false, resolverFormat, EAI_SERVICE,
            resolverCaption},
        Failure{"NegativePort", anyGroup, "-1", source, 0, false, resolverFormat, EAI_SERVICE, resolverCaption},
        Failure{"PortHeldByAnotherSocket", anyGroup, anyPort, source, 0, true, "Listen bind() ErrorCode:%d\n%s",
            EADDRINUSE, "bind() Error"},
        Failure{"GroupNotMulticast", "2001:db8::99", anyPort, source, 0, false, "Join failed with error:%d\n%s", EINVAL,
            "Join Error"},
        Failure{"InterfaceThatDoesNotExist", anyGroup, anyPort, source, 999999, false, "Join failed with error:%d\n%s",
            ENODEV, "Join Error"},
        Failure{"GroupIsIPv4Literal", "232.1.1.1", anyPort, source, 0, false, resolverFormat, EAI_ADDRFAMILY,
            resolverCaption},
        Failure{"SourceIsIPv4Literal", anyGroup, anyPort, "192.0.2.1", 0, false, resolverFormat, EAI_ADDRFAMILY,
            resolverCaption},
        Failure{"EmptyGroup", "", anyPort, source, 0, false, resolverFormat, EAI_NONAME, resolverCaption},
        Failure{"EmptySource", anyGroup, anyPort, "", 0, false, resolverFormat, EAI_NONAME, resolverCaption},
        Failure{"EveryTextEmpty", "", "", "", 0, false, resolverFormat, EAI_NONAME, resolverCaption}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkerSocketFailure, NoDescriptorLeftShowsTheSocketBoxAndEndsIdle)
{
    const ChannelSettings settings{
        UniqueGroup(), std::to_string(FreeUdpPort()), source, static_cast<int>(if_nametoindex("lo"))};
    RowButtons row;
    BoxRecorder boxes;
    const StopWorkersAtEnd stopWorkers;

    // Every descriptor from the lowest free one up is out of reach from the
    // worker's start until its box. UndefinedBehaviorSanitizer needs a descriptor
    // for each type check it has not made before, so a first worker takes the
    // same road while descriptors are still there.
    QPointer<TMC_Thread> rehearsal = StartWorker(new TMC_Thread(true), {settings.Group, "abc", source, 1}, row);
    ASSERT_TRUE(WaitUntil([&] { return rehearsal.isNull(); }));
    boxes.Clear();
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlimit saved = limit;
    const int lowestFree = dup(0);
    close(lowestFree);
    limit.rlim_cur = static_cast<rlim_t>(lowestFree);
    setrlimit(RLIMIT_NOFILE, &limit);
    QPointer<TMC_Thread> worker = StartWorker(new TMC_Thread(true), settings, row);
    // The box needs nothing of the main thread, so the limit is lifted before the
    // worker's end is served.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (boxes.Boxes().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
    ssize_t Receive(SOCKET, void*, size_t, sockaddr*, socklen_t*) override { throw std::bad_alloc(); }
};

TEST(WorkerThatThrows, EndsLikeAnyOtherWithTheRowIdleAndTheSocketClosed)
{
    const ChannelSettings settings{
        UniqueGroup(), std::to_string(FreeUdpPort()), source, static_cast<int>(if_nametoindex("lo"))};
    RowButtons row;
    BoxRecorder boxes;
    const StopWorkersAtEnd stopWorkers;
    const int socketsBefore = OpenSocketCount();

    QPointer<TMC_Thread> worker = StartWorker(new ThrowingWorker, settings, row);

    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    EXPECT_TRUE(row.Idle());
    EXPECT_EQ(OpenSocketCount(), socketsBefore);
    EXPECT_EQ(IncludeCount(settings.InterfaceIndex, settings.Group, settings.Source), 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace
