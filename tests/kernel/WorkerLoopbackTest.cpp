// The worker against the real kernel on the loopback interface; needs no root.

#include "engine/ChannelRow.h"
#include "engine/EventLog.h"
#include "support/BoxRecorder.h"
#include "support/Kernel.h"
#include "support/Worker.h"

#include <QEvent>

#include <gtest/gtest.h>

#include <unistd.h>

#include <QTest>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace {

constexpr const char* source = "2001:db8::1";

// Every enabled-state change of a button, in order.
class EnabledHistory : public QObject {
public:
    explicit EnabledHistory(QWidget& button)
        : button_(button)
    {
        button.installEventFilter(this);
    }
    std::vector<bool> States;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange)
            States.push_back(button_.isEnabled());
        return false;
    }

private:
    QWidget& button_;
};

class WorkerOnLoopback : public testing::Test {
protected:
    ReservedUdpPort port;
    ChannelSettings settings{UniqueGroup(), port.Text(), source, LoopbackIndex()};
    RowButtons row;
    BoxRecorder boxes;
    int socketsBefore = OpenSocketCount() - 1; // less the reservation
    StopWorkersAtEnd stopWorkers;

    // Lets the reserved port go and starts the worker on it.
    QPointer<TMC_Thread> start(TMC_Thread* worker = new TMC_Thread(true))
    {
        port.Release();
        return StartWorker(worker, settings, row);
    }
    int include() const { return IncludeCount(settings.InterfaceIndex, settings.Group, settings.Source); }
};

TEST_F(WorkerOnLoopback, HoldsTheMembershipUntilTerminatedThenLeavesAndCloses)
{
    QPointer<TMC_Thread> worker = start();

    ASSERT_TRUE(WaitUntil([&] { return include() == 1; }));
    EXPECT_TRUE(row.Active());
    EXPECT_FALSE(UdpPortIsFree(std::stoi(settings.Port)));
    EXPECT_EQ(OpenSocketCount(), socketsBefore + 1);

    worker->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    EXPECT_EQ(include(), 0);
    EXPECT_TRUE(row.Idle());
    EXPECT_TRUE(UdpPortIsFree(std::stoi(settings.Port)));
    EXPECT_EQ(OpenSocketCount(), socketsBefore);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Every thread of this process but the calling one, with how often each has gone
// to sleep of its own accord.
std::map<std::string, long> sleepsOfOtherThreads()
{
    std::map<std::string, long> sleeps;
    const std::string self = std::to_string(gettid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string id = task.path().filename();
        if (id == self)
            continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("voluntary_ctxt_switches:"))
                sleeps[id] = std::stol(line.substr(line.find(':') + 1));
    }
    return sleeps;
}

// A joined channel that nothing is sent to costs nothing while it waits: its
// worker sleeps until a datagram or its stop comes, and the stop still ends it.
TEST_F(WorkerOnLoopback, ASilentChannelsWorkerSleepsUntilItsStop)
{
    QPointer<TMC_Thread> worker = start();
    ASSERT_TRUE(WaitUntil([&] { return include() == 1; }));
    // Nothing was ever taken, so nothing is left to settle; a worker polling every
    // millisecond would wake about 500 times in the half second.
    const std::map<std::string, long> before = sleepsOfOtherThreads();
    QTest::qWait(500);
    const std::map<std::string, long> after = sleepsOfOtherThreads();
    long woken = 0;
    for (const auto& [thread, sleeps] : after)
        woken += sleeps - (before.contains(thread) ? before.at(thread) : 0);
    EXPECT_LT(woken, 20);

    worker->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    EXPECT_EQ(include(), 0);
}

TEST_F(WorkerOnLoopback, TheRowsNextWorkerTakesThePortOnceThePreviousOneLetsGoOfIt)
{
    const auto rowPort = std::make_shared<RowPort>();
    port.Release();
    TMC_Thread* first = SetUpWorker(new TMC_Thread(true), settings, row);
    first->TakeTurnOn(rowPort);
    first->Resume();
    QPointer<TMC_Thread> previous = first;
    ASSERT_TRUE(WaitUntil([&] { return include() == 1 && row.Active(); }));

    // Left and joined again at once: the previous worker still holds the port, and
    // lets it go only once the main thread has served its last hand-over.
    previous->Terminate();
    previous->SetJoinButton(nullptr);
    previous->SetLeaveButton(nullptr);
    const ChannelSettings next{UniqueGroup(), settings.Port, settings.Source, settings.InterfaceIndex};
    TMC_Thread* worker = SetUpWorker(new TMC_Thread(true), next, row);
    worker->TakeTurnOn(rowPort);
    worker->Resume();
    QPointer<TMC_Thread> following = worker;
    // Time for the next worker to reach its bind while the main thread serves nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    ASSERT_TRUE(WaitUntil(
        [&] { return previous.isNull() && IncludeCount(next.InterfaceIndex, next.Group, next.Source) == 1; }));
    EXPECT_EQ(include(), 0);
    EXPECT_TRUE(row.Active());
    EXPECT_TRUE(boxes.Boxes().empty());
    following->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return following.isNull(); }));
}

// Join, Leave, Join, Leave, Join on one row while the main thread is busy: the
// second worker ends without binding, and the third still waits for the first.
TEST_F(WorkerOnLoopback, QuickLeavesAndJoinsOnOneRowNeverMeetTheirOwnPort)
{
    EventLog log;
    ChannelRow channelRow(0, log);
    port.Release();
    std::vector<ChannelSettings> channels;
    std::vector<QPointer<TMC_Thread>> workers;
    const auto join = [&] {
        channels.push_back({UniqueGroup(), settings.Port, settings.Source, settings.InterfaceIndex});
        TMC_Thread* worker = SetUpWorker(new TMC_Thread(true), channels.back(), row);
        channelRow.Start(*worker);
        worker->Resume();
        workers.emplace_back(worker);
    };
    const auto holds = [](const ChannelSettings& channel) {
        return IncludeCount(channel.InterfaceIndex, channel.Group, channel.Source) == 1;
    };
    join();
    ASSERT_TRUE(WaitUntil([&] { return holds(channels[0]); }));

    channelRow.Stop();
    join();
    channelRow.Stop();
    join();
    // Time for the last worker to reach its bind while the main thread serves nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    ASSERT_TRUE(WaitUntil([&] { return workers[0].isNull() && workers[1].isNull() && holds(channels[2]); }));
    EXPECT_FALSE(holds(channels[0]));
    EXPECT_FALSE(holds(channels[1]));
    EXPECT_TRUE(boxes.Boxes().empty());
    channelRow.Stop();
    ASSERT_TRUE(WaitUntil([&] { return workers[2].isNull(); }));
}

TEST_F(WorkerOnLoopback, AWorkerWaitingForThePortStillEndsAtOnceWhenStopped)
{
    // A previous worker that never lets go: it has not even run.
    const auto rowPort = std::make_shared<RowPort>();
    TMC_Thread previous(true);
    previous.TakeTurnOn(rowPort);
    port.Release();
    TMC_Thread* worker = SetUpWorker(new TMC_Thread(true), settings, row);
    worker->TakeTurnOn(rowPort);
    worker->Resume();
    QPointer<TMC_Thread> following = worker;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(UdpPortIsFree(std::stoi(settings.Port)));

    following->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return following.isNull(); }));
    EXPECT_TRUE(row.Idle());
    EXPECT_EQ(include(), 0);
    EXPECT_EQ(OpenSocketCount(), socketsBefore);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WorkerOnLoopback, ShowsJoinedThenIdleOnTheRowButtons)
{
    row.Join.setEnabled(true);
    row.Leave.setEnabled(false);
    EnabledHistory join(row.Join);
    EnabledHistory leave(row.Leave);
    QPointer<TMC_Thread> worker = start();

    ASSERT_TRUE(WaitUntil([&] { return row.Active(); }));
    worker->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));

    EXPECT_EQ(join.States, (std::vector<bool>{false, true}));
    EXPECT_EQ(leave.States, (std::vector<bool>{true, false}));
}

TEST_F(WorkerOnLoopback, AStopRequestDuringSetUpStillJoinsThenLeaves)
{
    row.Join.setEnabled(true);
    row.Leave.setEnabled(false);
    EnabledHistory join(row.Join);
    QPointer<TMC_Thread> worker = start();

    // Without the event loop the worker stops at its joined hand-over, still in
    // set-up as far as the row can tell; the stop request comes now.
    ASSERT_TRUE(WaitWithoutServing([&] { return include() == 1; }));
    worker->Terminate();

    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    EXPECT_EQ(join.States, (std::vector<bool>{false, true}));
    EXPECT_EQ(include(), 0);
    EXPECT_TRUE(row.Idle());
    EXPECT_EQ(OpenSocketCount(), socketsBefore);
}

TEST_F(WorkerOnLoopback, AStopRequestBeforeItRunsSkipsTheChannelAndShowsIdle)
{
    auto* worker = new TMC_Thread(true);
    worker->Terminate();
    QPointer<TMC_Thread> guard = start(worker);

    ASSERT_TRUE(WaitUntil([&] { return guard.isNull(); }));
    EXPECT_TRUE(row.Idle());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(UdpPortIsFree(std::stoi(settings.Port)));
}

// A worker that notes the length of every datagram its batch receives take.
class ReceiveLengthWorker : public TMC_Thread {
public:
    ReceiveLengthWorker()
        : TMC_Thread(true)
    {
    }
    std::vector<ssize_t> Lengths() const
    {
        const std::lock_guard lock(mutex_);
        return lengths_;
    }

protected:
    int ReceiveBatch(SOCKET socket, mmsghdr* messages, unsigned count) override
    {
        const int received = TMC_Thread::ReceiveBatch(socket, messages, count);
        const std::lock_guard lock(mutex_);
        for (int i = 0; i < received; ++i)
            lengths_.push_back(messages[i].msg_len);
        return received;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ssize_t> lengths_;
};

TEST_F(WorkerOnLoopback, TakesEveryQueuedDatagramWholeWhateverItsSize)
{
    auto* receiver = new ReceiveLengthWorker;
    QPointer<TMC_Thread> worker = start(receiver);
    ASSERT_TRUE(WaitUntil([&] { return include() == 1; }));

    const int port = std::stoi(settings.Port);
    const int sender = socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<uint16_t>(port));
    to.sin6_addr = in6addr_loopback;
    const std::vector<char> payload(65527, 'x'); // the largest UDP payload loopback carries
    const std::vector<ssize_t> sizes{0, 1, 1000, 9000, static_cast<ssize_t>(payload.size())};
    for (const ssize_t size : sizes)
        ASSERT_EQ(
            sendto(sender, payload.data(), static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            size);
    close(sender);

    EXPECT_TRUE(WaitUntil([&] { return receiver->Lengths().size() >= sizes.size(); }));
    EXPECT_EQ(receiver->Lengths(), sizes);
    EXPECT_EQ(UdpReceiveQueue(port).Queued, 0);
    EXPECT_EQ(UdpReceiveQueue(port).Drops, 0);
    EXPECT_TRUE(boxes.Boxes().empty());
    worker->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
}

// Every membership request a worker makes, kept past the worker's end.
struct MembershipRequests {
    struct Request {
        int Option;
        group_source_req Bytes;
    };
    std::mutex Mutex;
    std::vector<Request> Made;
};

// A worker that copies each membership request into the test's record.
class MembershipRequestWorker : public TMC_Thread {
public:
    explicit MembershipRequestWorker(MembershipRequests& record)
        : TMC_Thread(true)
        , record_(record)
    {
    }

protected:
    int SetMembershipOption(SOCKET socket, int option, const group_source_req& request) override
    {
        {
            const std::lock_guard lock(record_.Mutex);
            record_.Made.push_back({option, request});
        }
        return TMC_Thread::SetMembershipOption(socket, option, request);
    }

private:
    MembershipRequests& record_;
};

TEST_F(WorkerOnLoopback, AsksTheKernelForTheGroupOnItsPortAndTheSourceOnPortZero)
{
    MembershipRequests record;
    const StopWorkersAtEnd stopBeforeTheRecordGoes;
    QPointer<TMC_Thread> worker = start(new MembershipRequestWorker(record));
    ASSERT_TRUE(WaitUntil([&] { return include() == 1; }));
    worker->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));

    const std::lock_guard lock(record.Mutex);
    const auto& requests = record.Made;
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Option, MCAST_JOIN_SOURCE_GROUP);
    EXPECT_EQ(requests[1].Option, MCAST_LEAVE_SOURCE_GROUP);
    for (const auto& [option, request] : requests) {
        SCOPED_TRACE(option);
        EXPECT_EQ(request.gsr_interface, static_cast<uint32_t>(LoopbackIndex()));
        const auto& group = reinterpret_cast<const sockaddr_in6&>(request.gsr_group);
        const auto& source = reinterpret_cast<const sockaddr_in6&>(request.gsr_source);
        const in6_addr groupAddress = ParseAddress(settings.Group);
        const in6_addr sourceAddress = ParseAddress(settings.Source);
        EXPECT_EQ(group.sin6_family, AF_INET6);
        EXPECT_EQ(ntohs(group.sin6_port), std::stoi(settings.Port));
        EXPECT_TRUE(IN6_ARE_ADDR_EQUAL(&group.sin6_addr, &groupAddress));
        EXPECT_EQ(source.sin6_family, AF_INET6);
        EXPECT_EQ(source.sin6_port, 0);
        EXPECT_TRUE(IN6_ARE_ADDR_EQUAL(&source.sin6_addr, &sourceAddress));
    }
    EXPECT_EQ(include(), 0);
}

} // namespace

namespace {

// A worker whose queue never runs empty: every batch receive comes back full.
class EndlessQueueWorker : public TMC_Thread {
public:
    EndlessQueueWorker()
        : TMC_Thread(true)
    {
    }
    std::atomic<uint64_t> Batches{0};

protected:
    int ReceiveBatch(SOCKET, mmsghdr* messages, unsigned count) override
    {
        for (unsigned i = 0; i < count; ++i) {
            messages[i].msg_len = 0;
            messages[i].msg_hdr.msg_namelen = 0;
            messages[i].msg_hdr.msg_controllen = 0;
        }
        ++Batches;
        return static_cast<int>(count);
    }
};

TEST_F(WorkerOnLoopback, ANeverEmptyQueueStillLetsTheStopRequestThrough)
{
    auto* endless = new EndlessQueueWorker;
    QPointer<TMC_Thread> worker = start(endless);
    ASSERT_TRUE(WaitUntil([&] { return include() == 1; }));
    // Wakes the wait for data; from then on the queue seems never to empty.
    SendToLoopback(std::stoi(settings.Port));
    ASSERT_TRUE(WaitUntil([&] { return endless->Batches > 1000; }));

    worker->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    EXPECT_EQ(include(), 0);
    EXPECT_TRUE(row.Idle());
}

} // namespace
