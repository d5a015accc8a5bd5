#include "Thread.h"

#include "Application.h"

#include <QCoreApplication>
#include <QThread>

#include <cassert>
#include <set>

namespace {

// Threads resumed but not yet handed over their end; main thread only.
std::set<TThread*>& liveThreads()
{
    static std::set<TThread*> threads;
    return threads;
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
{
    // Started here, the thread could run Execute before the derived object is
    // built; threads are always created suspended and started with Resume.
    assert(CreateSuspended);
}

TThread::~TThread()
{
    assert(onMainThread());
    if (!thread_.joinable())
        return;
    Terminate();
    while (!endHandedOver_)
        serveHandOvers();
    thread_.join();
}

void TThread::Resume()
{
    assert(onMainThread());
    if (thread_.joinable())
        return;
    liveThreads().insert(this);
    thread_ = std::thread([this] { Run(); });
}

void TThread::Terminate()
{
    terminated_.store(true);
}

bool TThread::Terminated() const
{
    return terminated_.load();
}

void TThread::Run()
{
    if (!Terminated())
        Execute();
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
        // The thread only has to return now, touching nothing of the object.
        thread_.detach();
        delete this;
    }
}

void TThread::Synchronize(const std::function<void()>& method)
{
    Application->RunOnMainThread(method);
}

bool TThread::TerminateAllAndWait(std::chrono::milliseconds bound)
{
    assert(onMainThread());
    for (TThread* thread : liveThreads())
        thread->Terminate();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!liveThreads().empty() && std::chrono::steady_clock::now() < deadline)
        serveHandOvers();
    return liveThreads().empty();
}
