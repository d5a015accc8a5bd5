/*
 * Measures what joined channels cost while no traffic arrives, from the difference between two
 * readings of each joiner's thread. The joiners stay joined across both readings and are stopped
 * only afterwards, so neither joining nor leaving counts.
 */
#include "Figures.h"

#include "Observe.h"

#include "support/Kernel.h"

#include <memory>
#include <vector>

IdleCost MeasureIdle(const MakeJoiner& make, int channels, Clock::duration span)
{
    const int loopback = LoopbackIndex();
    std::vector<std::unique_ptr<Joiner>> joiners;
    std::vector<pid_t> threads;
    // One at a time, so that each new thread is told apart from the others.
    for (int i = 0; i < channels; ++i) {
        joiners.push_back(make());
        Joiner& joiner = *joiners.back();
        joiner.Start({UniqueGroup(), 0, "2001:db8::1", loopback});
        Await(
            joiner, [&] { return joiner.Joined(); }, "the channel to be joined");
        threads.push_back(joiner.ThreadId());
    }
    // Past the start-up, so only the steady state is counted.
    ServeFor(std::chrono::milliseconds(100));

    // Read in the order of threads, so that the same index pairs a thread's two readings below.
    std::vector<ThreadUsage> before;
    for (pid_t thread : threads)
        before.push_back(ReadThreadUsage(thread));
    const Clock::time_point start = Clock::now();
    ServeFor(span);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    double cpuMs = 0;
    long switches = 0;
    for (size_t i = 0; i < threads.size(); ++i) {
        const ThreadUsage after = ReadThreadUsage(threads[i]);
        cpuMs += std::chrono::duration<double, std::milli>(after.Cpu - before[i].Cpu).count();
        switches += after.Switches - before[i].Switches;
    }

    for (auto& joiner : joiners) {
        joiner->Stop();
        Await(
            *joiner, [&] { return joiner->Ended(); }, "the channel to be left");
    }
    // Both are averages per channel and second: 80 ms and 400 context switches over 10 s with 4
    // channels give 2 ms and 10 wakeups. The number of channels must be above zero.
    return {cpuMs / seconds / channels, static_cast<double>(switches) / seconds / channels};
}
