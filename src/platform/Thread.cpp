#include "Thread.h"

#include "ThreadHost.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>

#include <cassert>
#include <cstdio>
#include <exception>
#include <set>
#include <vector>

namespace {

// Threads resumed but not yet handed over their end; main thread only.
std::set<TThread*>& liveThreads()
{
    static std::set<TThread*> threads;
    return threads;
}

// Threads whose objects freed themselves: each is at most returning from its last
// hand-over, and is joined before anything that hand-over uses goes away.
std::vector<std::thread>& freedThreads()
{
    static std::vector<std::thread> threads;
    return threads;
}

void joinFreedThreads()
{
    for (std::thread& thread : freedThreads())
        thread.join();
    freedThreads().clear();
}

[[maybe_unused]] bool onMainThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

void serveHandOvers()
{
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

TThread::TThread([[maybe_unused]] bool CreateSuspended)
    : stopEvent_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // Started here, the thread could run Execute before the derived object is
    // built; threads are always created suspended and started with Resume.
    assert(CreateSuspended);
}

TThread::~TThread()
{
    assert(onMainThread());
    // The derived object is already gone: a thread still running it now would
    // call into freed memory.
    assert(!thread_.joinable() || endHandedOver_);
    Terminate();
    WaitFor();
}

void TThread::Resume()
{
    assert(onMainThread());
    if (thread_.joinable())
        return;
    joinFreedThreads();
    thread_ = std::thread([this] { Run(); });
    liveThreads().insert(this);
}

void TThread::WaitFor()
{
    assert(onMainThread());
    while (thread_.joinable() && !endHandedOver_)
        serveHandOvers();
    if (thread_.joinable())
        thread_.join();
}

void TThread::Terminate()
{
    terminated_.store(true);
    const uint64_t once = 1;
    // The count only needs to be non-zero; a full counter is readable all the same.
    [[maybe_unused]] const ssize_t written = write(stopEvent_.Get(), &once, sizeof once);
}

bool TThread::Terminated() const
{
    return terminated_.load();
}

void TThread::Run()
{
    // A thread that fails on its way (out of memory, say) still unwinds what it
    // holds and hands over its end like any other, instead of ending the process.
    try {
        if (!Terminated())
            Execute();
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "velmira: a worker ended early: %s\n", exception.what());
    } catch (...) {
        std::fprintf(stderr, "velmira: a worker ended early\n");
    }
    Synchronize([this] { HandOverEnd(); });
    // Nothing of the object may be touched past this point: the main thread may
    // already be deleting it.
}

void TThread::HandOverEnd()
{
    endHandedOver_ = true;
    liveThreads().erase(this);
    if (OnTerminate)
        OnTerminate(this);
    if (FreeOnTerminate) {
        // The thread only has to return from this hand-over now, touching nothing
        // of the object.
        freedThreads().push_back(std::move(thread_));
        delete this;
    }
}

void TThread::Synchronize(const std::function<void()>& method)
{
    ThreadHost::Current()->RunOnMainThread(method);
}

void TThread::Queue(std::function<void()> method)
{
    ThreadHost::Current()->PostToMainThread(std::move(method));
}

size_t TThread::TerminateAllAndWait(std::chrono::milliseconds bound)
{
    const size_t stuck = TerminateAllAndAwaitEnds(bound);
    joinFreedThreads();
    return stuck;
}

size_t TThread::TerminateAllAndAwaitEnds(std::chrono::milliseconds bound)
{
    assert(onMainThread());
    for (TThread* thread : liveThreads())
        thread->Terminate();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!liveThreads().empty() && std::chrono::steady_clock::now() < deadline)
        serveHandOvers();
    return liveThreads().size();
}
