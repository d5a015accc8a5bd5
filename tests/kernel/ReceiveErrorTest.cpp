// Receive errors are shown once per distinct code, never end the loop, and leave
// Leave within reach.

#include "support/BoxRecorder.h"
#include "support/Kernel.h"
#include "support/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A worker whose batch receives follow a script (0: one datagram, otherwise that
// errno), then find nothing waiting. The receive is only tried once the socket has
// something queued, so the test keeps one datagram there that the script never takes.
class ScriptedReceiveWorker : public TMC_Thread {
public:
    explicit ScriptedReceiveWorker(std::vector<int> script)
        : TMC_Thread(true)
        , script_(std::move(script))
    {
    }
    std::atomic<size_t> Receives{0};
    // Once the script is done: the code every later receive fails with (0: nothing waiting).
    int Then = 0;
    // Written before the first receive is counted, read after.
    std::thread::id ReceivingThread;

protected:
    int ReceiveBatch(SOCKET, mmsghdr* messages, unsigned) override
    {
        if (Receives == 0)
            ReceivingThread = std::this_thread::get_id();
        const size_t index = Receives++;
        const int outcome = index < script_.size() ? script_[index] : Then != 0 ? Then : EWOULDBLOCK;
        if (outcome == 0) {
            messages[0].msg_len = 1;
            return 1;
        }
        errno = outcome;
        return SOCKET_ERROR;
    }

private:
    const std::vector<int> script_;
};

TEST(WorkerReceiveErrors, ShowsEachCodeOnceUntilAReceiveSucceedsOrTheCodeChanges)
{
    const std::vector<int> script{
        ECONNREFUSED, ECONNREFUSED, EWOULDBLOCK, ECONNREFUSED, 0, ECONNREFUSED, ENETDOWN, ENETDOWN, ECONNREFUSED};
    ReservedUdpPort port;
    const ChannelSettings settings{UniqueGroup(), port.Text(), "2001:db8::1", LoopbackIndex()};
    RowButtons row;
    BoxRecorder boxes;
    const StopWorkersAtEnd stopWorkers;
    auto* scripted = new ScriptedReceiveWorker(script);
    port.Release();
    QPointer<TMC_Thread> worker = StartWorker(scripted, settings, row);
    ASSERT_TRUE(WaitUntil([&] { return IncludeCount(settings.InterfaceIndex, settings.Group, settings.Source) == 1; }));
    SendToLoopback(port.Number());

    ASSERT_TRUE(WaitUntil([&] { return worker && scripted->Receives > script.size(); }));
    const std::thread::id workerThread = scripted->ReceivingThread;
    EXPECT_NE(workerThread, std::this_thread::get_id());
    EXPECT_TRUE(row.Active());
    EXPECT_EQ(IncludeCount(settings.InterfaceIndex, settings.Group, settings.Source), 1);
    worker->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));

    std::vector<std::string> texts;
    for (const auto& box : boxes.Boxes()) {
        EXPECT_EQ(box.Caption, "recvfrom() Error");
        EXPECT_EQ(box.CallingThread, workerThread);
        texts.push_back(box.Text);
    }
    const std::string refused = std::string("recvfrom() ErrorCode:111\n") + std::strerror(ECONNREFUSED);
    const std::string down = std::string("recvfrom() ErrorCode:100\n") + std::strerror(ENETDOWN);
    EXPECT_EQ(texts, (std::vector<std::string>{refused, refused, down, refused}));
    EXPECT_EQ(IncludeCount(settings.InterfaceIndex, settings.Group, settings.Source), 0);
    EXPECT_TRUE(row.Idle());
}

// The socket stays readable and every receive fails: the loop must still wait its
// millisecond a cycle, not ask the socket again at once for ever.
TEST(WorkerReceiveErrors, APersistentErrorDoesNotSpin)
{
    ReservedUdpPort port;
    const ChannelSettings settings{UniqueGroup(), port.Text(), "2001:db8::1", LoopbackIndex()};
    RowButtons row;
    BoxRecorder boxes;
    const StopWorkersAtEnd stopWorkers;
    auto* scripted = new ScriptedReceiveWorker({});
    scripted->Then = ECONNREFUSED;
    port.Release();
    QPointer<TMC_Thread> worker = StartWorker(scripted, settings, row);
    ASSERT_TRUE(WaitUntil([&] { return IncludeCount(settings.InterfaceIndex, settings.Group, settings.Source) == 1; }));
    SendToLoopback(port.Number());
    ASSERT_TRUE(WaitUntil([&] { return scripted->Receives > 0; }));

    const size_t before = scripted->Receives;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const size_t during = scripted->Receives - before;
    // A cycle a millisecond at most: 500 in half a second, and a spinning loop
    // makes hundreds of thousands.
    EXPECT_LE(during, 600u);
    EXPECT_GE(during, 10u) << "the loop goes on after the box";
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    worker->Terminate();
    ASSERT_TRUE(WaitUntil([&] { return worker.isNull(); }));
}

} // namespace
