/*
 * Puts two multicast receivers under one set of calls, so the same measuring code can drive
 * either. A factory hands out a fresh, idle joiner; Start and Stop stamp the clock and pass the
 * request on, and progress is then learned by polling. Await does that polling, serving Qt events
 * between looks and turning a reported failure or a passed deadline into an exception.
 */
#include "Joiner.h"

#include "ReferenceJoiner.h"

#include "engine/MC_Thread.h"
#include "support/BoxRecorder.h"
#include "support/Worker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

std::set<pid_t> processThreads()
{
    std::set<pid_t> threads;
    DIR* directory = opendir("/proc/self/task");
    while (const dirent* entry = readdir(directory))
        if (entry->d_name[0] != '.')
            threads.insert(std::atoi(entry->d_name));
    closedir(directory);
    return threads;
}

class OurJoiner : public Joiner {
public:
    explicit OurJoiner(const BoxRecorder& boxes)
        : boxes_(boxes)
        , boxesBefore_(boxes.Boxes().size())
    {
    }

    ~OurJoiner() override
    {
        if (!worker_)
            return;
        worker_->Terminate();
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        // Events are served while waiting, so that calls queued to this thread still run; the
        // bound keeps a stuck worker from hanging the destructor.
        while (worker_ && Clock::now() < deadline) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // A worker still running past the bound must not touch the buttons that go now.
        if (worker_) {
            worker_->SetJoinButton(nullptr);
            worker_->SetLeaveButton(nullptr);
        }
    }

    void Start(const Channel& channel) override
    {
        // The row starts idle so that the worker's joined hand-over shows as a change.
        row_.Join.setEnabled(true);
        row_.Leave.setEnabled(false);
        // Taken before the worker exists, so that its thread is the difference ThreadId looks for.
        threadsBefore_ = processThreads();
        auto* worker = new TMC_Thread(true);
        // Building the worker stays outside the measured span.
        startedAt_ = Clock::now();
        worker_ = StartWorker(
            worker, {channel.Group, std::to_string(channel.Port), channel.Source, channel.InterfaceIndex}, row_);
        started_ = true;
    }

    void Stop() override
    {
        stoppedAt_ = Clock::now();
        if (worker_)
            worker_->Terminate();
    }

    bool Joined() const override { return worker_ && row_.Active(); }
    // The QPointer turns null when the worker object is destroyed; started_ tells that from the
    // null before Start.
    bool Ended() const override { return started_ && worker_.isNull(); }

    std::string Failure() const override
    {
        const auto boxes = boxes_.Boxes();
        if (boxes.size() > boxesBefore_)
            return boxes.back().Caption + ": " + boxes.back().Text;
        return {};
    }

    // Falls back to 0 once the worker is gone, so a total has to be read before the end.
    uint64_t Taken() const override { return worker_ ? worker_->Counters().Read().Datagrams : 0; }
    pid_t ThreadId() override
    {
        // Looked up once and kept. With threads 100 and 101 before Start and 100, 101 and 107 now,
        // the answer is 107; none or several new ones leave it undecided and throw.
        if (threadId_ == 0) {
            std::set<pid_t> added;
            for (pid_t thread : processThreads())
                if (!threadsBefore_.contains(thread))
                    added.insert(thread);
            if (added.size() != 1)
                throw std::runtime_error("cannot tell the worker's thread among " + std::to_string(added.size()));
            threadId_ = *added.begin();
        }
        return threadId_;
    }

private:
    const BoxRecorder& boxes_;
    // Boxes recorded before this joiner was made; only a count above this is read as its failure.
    size_t boxesBefore_;
    RowButtons row_;
    QPointer<TMC_Thread> worker_;
    bool started_ = false;
    std::set<pid_t> threadsBefore_;
    pid_t threadId_ = 0;
};

class ReferenceAdapter : public Joiner {
public:
    explicit ReferenceAdapter(ReferenceJoiner::Loop loop)
        : loop_(loop)
    {
    }
    void Start(const Channel& channel) override
    {
        joiner_ = std::make_unique<ReferenceJoiner>(
            channel.Group, channel.Port, channel.Source, static_cast<unsigned>(channel.InterfaceIndex), loop_);
        startedAt_ = Clock::now();
        joiner_->Start();
    }

    void Stop() override
    {
        stoppedAt_ = Clock::now();
        if (joiner_)
            joiner_->Stop();
    }

    bool Joined() const override { return joiner_ && joiner_->Joined(); }
    bool Ended() const override { return joiner_ && joiner_->Ended(); }

    std::string Failure() const override
    {
        if (joiner_ && joiner_->Error() != 0)
            return std::string("reference joiner: ") + std::strerror(joiner_->Error());
        return {};
    }

    pid_t ThreadId() override { return joiner_ ? joiner_->ThreadId() : 0; }
    uint64_t Taken() const override { return joiner_ ? joiner_->Taken() : 0; }

private:
    const ReferenceJoiner::Loop loop_;
    std::unique_ptr<ReferenceJoiner> joiner_;
};

} // namespace

MakeJoiner OurWorker(const BoxRecorder& boxes)
{
    // The recorder is captured by reference and must outlive the factory and its joiners.
    return [&boxes] { return std::make_unique<OurJoiner>(boxes); };
}

MakeJoiner Reference()
{
    return [] { return std::make_unique<ReferenceAdapter>(ReferenceJoiner::Loop::SleepOneReceive); };
}

MakeJoiner BatchReference()
{
    return [] { return std::make_unique<ReferenceAdapter>(ReferenceJoiner::Loop::PollBatches); };
}

Clock::time_point Await(
    const Joiner& joiner, const std::function<bool()>& condition, const char* what, Clock::duration timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        QCoreApplication::processEvents();
        // Looked at before failure and deadline, so a condition that holds on the last look still
        // counts.
        if (condition())
            return Clock::now();
        if (const std::string failure = joiner.Failure(); !failure.empty())
            throw std::runtime_error(std::string(what) + ": " + failure);
        if (Clock::now() > deadline)
            throw std::runtime_error(std::string("timed out waiting for ") + what);
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

void ServeFor(Clock::duration duration)
{
    QEventLoop loop;
    // The cast cuts to whole milliseconds: 1.9 ms waits 1 ms. A precise timer avoids the slack of
    // a few percent that Qt's default coarse one allows.
    QTimer::singleShot(
        std::chrono::duration_cast<std::chrono::milliseconds>(duration), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
