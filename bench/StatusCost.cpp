/*
 * Measures the processor cost of watching joined channels to which nothing here sends.
 * IdleCpuWithStatus joins three on loopback, through WatchedRows or through joiners the caller
 * supplies, and charges the whole process over a span; RefreshCpuMs charges only the calling
 * thread for repeated board refreshes. WatchedRows finishes construction only when every row reads
 * as joined, so start-up stays out of both results.
 */
#include "CpuClock.h"
#include "Figures.h"

#include "engine/ChannelStatusBoard.h"
#include "engine/EventLog.h"
#include "support/Kernel.h"
#include "support/Worker.h"

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr int channels = 3;

Channel loopbackChannel()
{
    return {UniqueGroup(), 0, "2001:db8::1", LoopbackIndex()};
}

// Three of Velmira's workers joined on loopback, each watched by a row of the board.
class WatchedRows {
public:
    WatchedRows()
    {
        for (int row = 0; row < channels; ++row) {
            const Channel channel = loopbackChannel();
            TMC_Thread* worker = SetUpWorker(new TMC_Thread(true),
                {channel.Group, std::to_string(channel.Port), channel.Source, channel.InterfaceIndex}, buttons_[row]);
            // The row is started on the worker before Resume, so it is in place when the worker is
            // set going.
            Board.Row(row).Start(*worker);
            worker->Resume();
            workers_[row] = worker;
        }
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
        while (!allJoined()) {
            if (Clock::now() > deadline)
                throw std::runtime_error("the status rows were not joined");
            ServeFor(std::chrono::milliseconds(1));
            Board.Refresh();
        }
    }
    ~WatchedRows()
    {
        for (int row = 0; row < channels; ++row)
            Board.Row(row).Stop();
        TThread::TerminateAllAndWait(std::chrono::seconds(5));
    }
    WatchedRows(const WatchedRows&) = delete;
    WatchedRows& operator=(const WatchedRows&) = delete;

    EventLog Log;
    // Declared after Log, which it is built with, so it is also destroyed before it.
    ChannelStatusBoard Board{Log};

private:
    bool allJoined() const
    {
        for (int row = 0; row < channels; ++row)
            if (Board.Status(row).State != ChannelState::Joined)
                return false;
        return true;
    }

    std::array<RowButtons, channels> buttons_;
    std::array<QPointer<TMC_Thread>, channels> workers_;
};

} // namespace

double IdleCpuWithStatus(const MakeJoiner* reference, Clock::duration span)
{
    std::unique_ptr<WatchedRows> ours;
    std::vector<std::unique_ptr<Joiner>> joiners;
    // A null reference selects Velmira's own rows; they are held at function scope so that they
    // live through the measurement.
    if (reference == nullptr) {
        ours = std::make_unique<WatchedRows>();
    } else {
        for (int i = 0; i < channels; ++i) {
            joiners.push_back((*reference)());
            Joiner& joiner = *joiners.back();
            joiner.Start(loopbackChannel());
            Await(
                joiner, [&] { return joiner.Joined(); }, "the channel to be joined");
        }
    }
    ServeFor(std::chrono::milliseconds(100));
    const std::chrono::nanoseconds before = CpuTime(CLOCK_PROCESS_CPUTIME_ID);
    const Clock::time_point start = Clock::now();
    ServeFor(span);
    // The time that really passed is used, as serving may overrun the span. The result is
    // milliseconds per second per channel: 30 ms over 10 s and three channels gives 1.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpuMs = std::chrono::duration<double, std::milli>(CpuTime(CLOCK_PROCESS_CPUTIME_ID) - before).count();
    for (auto& joiner : joiners) {
        joiner->Stop();
        Await(
            *joiner, [&] { return joiner->Ended(); }, "the channel to be left");
    }
    return cpuMs / seconds / channels;
}

double RefreshCpuMs(int refreshes)
{
    WatchedRows rows;
    // The thread's clock leaves out the workers, which go on running meanwhile. The total is
    // divided by refreshes, so that must be above 0.
    const std::chrono::nanoseconds before = CpuTime(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < refreshes; ++i)
        rows.Board.Refresh();
    return std::chrono::duration<double, std::milli>(CpuTime(CLOCK_THREAD_CPUTIME_ID) - before).count() / refreshes;
}
