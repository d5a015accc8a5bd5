// The worker against the real kernel on the loopback interface; needs no root.

#include "support/BoxRecorder.h"
#include "support/Kernel.h"
#include "support/Worker.h"

#include <QEvent>

#include <gtest/gtest.h>

#include <net/if.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

constexpr const char* source = "2001:db8::1";

int loopbackIndex()
{
    return static_cast<int>(if_nametoindex("lo"));
}

// Whether a UDP port of [::] can still be bound: false while a worker holds it.
bool portIsFree(int port)
{
    const int probe = socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    const bool bound = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return bound;
}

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
    ChannelSettings settings{UniqueGroup(), std::to_string(FreeUdpPort()), source, loopbackIndex()};
    RowButtons row;
    BoxRecorder boxes;
    int socketsBefore = OpenSocketCount();
    StopWorkersAtEnd stopWorkers;

    int include() const { return IncludeCount(settings.InterfaceIndex, settings.Group, settings.Source); }
};

TEST_F(WorkerOnLoopback, HoldsTheMembershipUntilTerminatedThenLeavesAndCloses)
{
    QPointer<TMC_Thread> worker = StartWorker(new TMC_Thread(true), settings, row);

    ASSERT_TRUE(WaitUntil([&] { return include() == 1; }));
    EXPECT_TRUE(row.Active());
    EXPECT_FALSE(portIsFree(std::stoi(settings.Port)));
    EXPECT_EQ(OpenSocketCount(), socketsBefore + 1);

    worker->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
    EXPECT_EQ(include(), 0);
    EXPECT_TRUE(row.Idle());
    EXPECT_TRUE(portIsFree(std::stoi(settings.Port)));
    EXPECT_EQ(OpenSocketCount(), socketsBefore);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(WorkerOnLoopback, TheRowsNextWorkerTakesThePortOnceThePreviousOneLetsGoOfIt)
{
    QPointer<TMC_Thread> previous = StartWorker(new TMC_Thread(true), settings, row);
    ASSERT_TRUE(WaitUntil([&] { return include() == 1 && row.Active(); }));

    // Left and joined again at once: the previous worker still holds the port, and
    // lets it go only once the main thread has served its last hand-over.
    previous->Terminate();
    previous->SetJoinButton(nullptr);
    previous->SetLeaveButton(nullptr);
    const ChannelSettings next{UniqueGroup(), settings.Port, settings.Source, settings.InterfaceIndex};
    auto* worker = new TMC_Thread(true);
    worker->FollowOn(*previous);
    QPointer<TMC_Thread> following = StartWorker(worker, next, row);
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

TEST_F(WorkerOnLoopback, AWorkerWaitingForThePortStillEndsAtOnceWhenStopped)
{
    // A previous worker that never lets go: it has not even run.
    TMC_Thread previous(true);
    auto* worker = new TMC_Thread(true);
    worker->FollowOn(previous);
    QPointer<TMC_Thread> following = StartWorker(worker, settings, row);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(portIsFree(std::stoi(settings.Port)));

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
    QPointer<TMC_Thread> worker = StartWorker(new TMC_Thread(true), settings, row);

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
    QPointer<TMC_Thread> worker = StartWorker(new TMC_Thread(true), settings, row);

    // Without the event loop the worker stops at its joined hand-over, still in
    // set-up as far as the row can tell; the stop request comes now.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (include() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(include(), 1);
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
    QPointer<TMC_Thread> guard = StartWorker(worker, settings, row);

    ASSERT_TRUE(WaitUntil([&] { return guard.isNull(); }));
    EXPECT_TRUE(row.Idle());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_TRUE(portIsFree(std::stoi(settings.Port)));
}

// The socket's receive queue and drop count, from /proc/net/udp6.
struct UdpQueue {
    long Queued = -1;
    long Drops = -1;
};

UdpQueue receiveQueue(int port)
{
    std::ifstream file("/proc/thread-self/net/udp6");
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode, refs, pointer;
        long drops = 0;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode >> refs
            >> pointer >> drops;
        if (std::stoi(local.substr(local.find(':') + 1), nullptr, 16) == port)
            return {std::stol(queues.substr(queues.find(':') + 1), nullptr, 16), drops};
    }
    return {};
}

TEST_F(WorkerOnLoopback, DrainsEveryQueuedDatagramWhateverItsSize)
{
    QPointer<TMC_Thread> worker = StartWorker(new TMC_Thread(true), settings, row);
    ASSERT_TRUE(WaitUntil([&] { return include() == 1; }));

    const int port = std::stoi(settings.Port);
    const int sender = socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<uint16_t>(port));
    to.sin6_addr = in6addr_loopback;
    const std::vector<char> payload(65527, 'x'); // the largest UDP payload loopback carries
    for (size_t size : {size_t{0}, size_t{1}, size_t{1000}, size_t{9000}, payload.size()})
        ASSERT_EQ(sendto(sender, payload.data(), size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(size));
    close(sender);

    EXPECT_TRUE(WaitUntil([&] { return receiveQueue(port).Queued == 0; }));
    EXPECT_EQ(receiveQueue(port).Drops, 0);
    EXPECT_TRUE(boxes.Boxes().empty());
    worker->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
}

} // namespace
