/*
 * Checks how work and control pass between a TThread and the main thread: where handlers and
 * hand-overs run, in what order, and how stop requests take effect. Each test gives a
 * ScriptedThread a lambda as its body, sets it up and then calls Resume. The main thread must then
 * serve events, through WaitUntil, WaitFor or TerminateAllAndWait, for hand-overs to run. Threads
 * that free themselves are watched through a QPointer, which turns null once the object is
 * destroyed.
 */
#include "platform/Thread.h"
#include "support/Kernel.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

// A thread whose body is given by the test.
class ScriptedThread : public TThread {
public:
    // The base is built before body_, so the thread must not run yet: each test starts it with
    // Resume once the object is complete.
    explicit ScriptedThread(std::function<void(ScriptedThread&)> body)
        : TThread(true)
        , body_(std::move(body))
    {
    }
    using TThread::Queue;
    using TThread::Synchronize;
    using TThread::Terminated;
    // Set on the worker and read from a handler on the main thread, hence atomic; it tells a
    // skipped Execute from an empty body.
    std::atomic<bool> Executed{false};

protected:
    void Execute() override
    {
        Executed = true;
        body_(*this);
    }

private:
    std::function<void(ScriptedThread&)> body_;
};

bool onMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

TEST(Thread, RunsOnTerminateOnTheMainThreadThenFreesItself)
{
    std::vector<std::string> events;
    auto* thread = new ScriptedThread([](ScriptedThread&) {});
    QPointer<ScriptedThread> guard(thread);
    thread->FreeOnTerminate = true;
    thread->OnTerminate = [&](TObject* sender) {
        events.push_back(onMainThread() && sender == thread ? "terminated on main" : "terminated elsewhere");
    };
    thread->Resume();

    ASSERT_TRUE(WaitUntil([&] { return guard.isNull(); }));
    // Comparing the whole list also catches a handler that ran twice or not at all.
    EXPECT_EQ(events, (std::vector<std::string>{"terminated on main"}));
}

TEST(Thread, AStopRequestBeforeItFirstRunsSkipsExecuteButNotOnTerminate)
{
    auto* thread = new ScriptedThread([](ScriptedThread&) {});
    QPointer<ScriptedThread> guard(thread);
    bool terminated = false;
    thread->FreeOnTerminate = true;
    // Executed is read inside the handler because the object is gone by the time the wait below
    // ends.
    thread->OnTerminate = [&](TObject*) { terminated = !thread->Executed; };
    thread->Terminate();
    thread->Resume();

    ASSERT_TRUE(WaitUntil([&] { return guard.isNull(); }));
    EXPECT_TRUE(terminated);
}

TEST(Thread, SynchronizeRunsOnTheMainThreadAndWaitsForIt)
{
    std::atomic<int> order{0};
    int ranAt = -1;
    bool ranOnMain = false;
    ScriptedThread thread([&](ScriptedThread& self) {
        self.Synchronize([&] {
            ranOnMain = onMainThread();
            // Takes 0 if Synchronize waits, and the worker's own increment then makes 2. Had
            // Synchronize returned early, the worker could take 0 first and ranAt would be 1.
            ranAt = order++;
        });
        order++;
    });
    thread.Resume();
    thread.WaitFor();
    EXPECT_EQ(order, 2);
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(ranAt, 0);
}

TEST(Thread, QueueDoesNotWaitAndRunsOnTheMainThreadBeforeLaterHandOvers)
{
    std::vector<std::string> ran;
    std::atomic<bool> queued{false};
    std::atomic<bool> released{false};
    auto* thread = new ScriptedThread([&](ScriptedThread& self) {
        self.Queue([&] { ran.push_back(onMainThread() ? "queued on main" : "queued elsewhere"); });
        // Still here while the main thread has served nothing: Queue did not wait.
        queued = true;
        while (!released)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        self.Synchronize([&] { ran.push_back("synchronized"); });
    });
    QPointer<ScriptedThread> guard(thread);
    thread->FreeOnTerminate = true;
    thread->OnTerminate = [&](TObject*) { ran.push_back("terminated"); };
    thread->Resume();
    // The main thread serves nothing until the thread says it has queued.
    while (!queued)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The worker is spinning on released here, so a queued call that had already run could only
    // have run on the wrong thread.
    EXPECT_TRUE(ran.empty());
    released = true;

    ASSERT_TRUE(WaitUntil([&] { return guard.isNull(); }));
    EXPECT_EQ(ran, (std::vector<std::string>{"queued on main", "synchronized", "terminated"}));
}

TEST(Thread, WaitForServesTheHandOversOfAThreadUntilItEnds)
{
    std::atomic<int> handOvers{0};
    ScriptedThread thread([&](ScriptedThread& self) {
        while (!self.Terminated())
            self.Synchronize([&] { ++handOvers; });
    });
    thread.Resume();
    ASSERT_TRUE(WaitUntil([&] { return handOvers > 3; }));
    thread.Terminate();
    thread.WaitFor(); // would deadlock if it waited without serving the hand-overs
    // A hand-over left behind by the ended thread would run in processEvents and raise the count
    // above this value.
    const int afterEnd = handOvers;
    QCoreApplication::processEvents();
    EXPECT_EQ(handOvers, afterEnd);
}

TEST(Thread, TerminateAllAndWaitStopsEveryThreadAndReportsOneThatDoesNotEnd)
{
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
    auto* obedient = new ScriptedThread([](ScriptedThread& self) {
        // Each round needs the main thread, so this one can end only if TerminateAllAndWait serves
        // hand-overs while it waits.
        while (!self.Terminated())
            self.Synchronize([] {});
    });
    auto* stuck = new ScriptedThread([&](ScriptedThread&) {
        started = true;
        while (!released)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    QPointer<ScriptedThread> obedientGuard(obedient);
    obedient->FreeOnTerminate = true;
    obedient->Resume();
    stuck->Resume();
    // Without this wait the stop request could come before Execute, which would then be skipped,
    // and the stuck thread would end after all.
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));

    EXPECT_EQ(TThread::TerminateAllAndWait(std::chrono::seconds(2)), 1u);
    EXPECT_TRUE(obedientGuard.isNull());

    released = true;
    EXPECT_EQ(TThread::TerminateAllAndWait(std::chrono::seconds(10)), 0u);
    // FreeOnTerminate was not set on this one, so the test deletes it, after the count of 0 has
    // shown that it ended.
    delete stuck;
}

} // namespace
