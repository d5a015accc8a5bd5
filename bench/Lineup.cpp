#include "Lineup.h"

#include "HeadlessProcess.h"
#include "Observe.h"

#include "support/Kernel.h"
#include "support/Namespaces.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Generous bounds, so that a program that hangs costs a bounded wait and shows as
// a missed target instead of stalling the benchmark.
constexpr auto joinLimit = std::chrono::seconds(60);
constexpr auto stopLimit = std::chrono::seconds(30);
// A lineup spreads its groups over a few ports.
constexpr int firstPort = 5400;
constexpr int channelsPerPort = 100;

double secondsOf(Clock::duration span)
{
    return std::chrono::duration<double>(span).count();
}

// A socket and a thread a channel: a thousand need more descriptors than the
// usual soft limit of 1,024, and the child inherits the limit.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        throw std::runtime_error(std::string("getrlimit: ") + std::strerror(errno));
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        throw std::runtime_error(std::string("setrlimit: ") + std::strerror(errno));
}

struct Lineup {
    QStringList Arguments;
    std::vector<in6_addr> Groups;
};

Lineup lineup(const NamespacePair& link, int channels)
{
    Lineup made{{"--interval", "1"}, {}};
    for (int channel = 0; channel < channels; ++channel) {
        const std::string group = UniqueGroup();
        made.Groups.push_back(ParseAddress(group));
        made.Arguments << "-c"
                       << QString::fromStdString(group + "," + std::to_string(firstPort + channel / channelsPerPort)
                              + "," + NamespacePair::PeerSource + "," + std::to_string(link.HostInterfaceIndex()));
    }
    return made;
}

void awaitJoins(HeadlessProcess& run, int channels)
{
    run.ReadUntil([&] { return run.Joined() == channels || !run.FirstError().empty(); }, "joins", joinLimit);
    if (!run.FirstError().empty())
        throw std::runtime_error("a channel failed: " + run.FirstError());
}

// From the moment given to the end, in seconds; past the limit the program is
// killed and the limit given.
double secondsToEnd(HeadlessProcess& run, Clock::time_point from, Clock::duration limit, const char* after)
{
    if (const auto end = run.AwaitEnd(from + limit - Clock::now()))
        return secondsOf(*end - from);
    run.Kill();
    std::fprintf(
        stderr, "bench:   the headless program had not ended %.0f s after %s: killed\n", secondsOf(limit), after);
    return secondsOf(limit);
}

// Of the groups, those the host's namespace still lists with an included source.
int stillHeld(const std::vector<in6_addr>& groups)
{
    int held = 0;
    for (const SourceFilter& filter : ReadSourceFilters())
        if (filter.Include > 0 && std::any_of(groups.begin(), groups.end(), [&](const in6_addr& group) {
                return std::memcmp(&group, &filter.Group, sizeof group) == 0;
            }))
            ++held;
    return held;
}

} // namespace

LineupRun MeasureLineup(const std::string& program, const NamespacePair& link, int channels, Clock::duration idle)
{
    raiseDescriptorLimit();
    const Lineup made = lineup(link, channels);
    HeadlessProcess run(program, made.Arguments);
    LineupRun result{};
    awaitJoins(run, channels);
    // The events carry the workers' moments of joining; a main thread short of
    // processor time may write them out much later.
    result.JoinedSeconds = secondsOf(run.LastJoinAfterStart());
    result.JoinedReadSeconds = secondsOf(Clock::now() - run.StartedAt());
    // Past the start-up, so only the steady state is counted.
    run.ReadFor(std::chrono::milliseconds(1500));
    const auto before = ProcessCpu(run.Process());
    const Clock::time_point start = Clock::now();
    run.ReadFor(idle);
    const auto cpu = ProcessCpu(run.Process()) - before;
    result.IdleCpuPercent = 100 * secondsOf(cpu) / secondsOf(Clock::now() - start);
    result.PeakRssMiB = PeakRssMiB(run.Process());
    result.StopSeconds = secondsToEnd(run, run.Stop(), stopLimit, "SIGTERM");
    result.StillHeld = stillHeld(made.Groups);
    return result;
}

double LineupDurationSeconds(const std::string& program, const NamespacePair& link, int channels, double seconds)
{
    raiseDescriptorLimit();
    QStringList arguments = lineup(link, channels).Arguments;
    arguments << "--duration" << QString::number(seconds);
    HeadlessProcess run(program, arguments);
    const double took = secondsToEnd(
        run, run.StartedAt(), std::chrono::duration_cast<Clock::duration>(joinLimit + stopLimit), "its start");
    if (!run.FirstError().empty())
        throw std::runtime_error("a channel failed: " + run.FirstError());
    // Still a wall time of the run, but of fewer channels than it names.
    if (run.Joined() != channels)
        std::fprintf(stderr, "bench:   only %d of %d channels joined before the end of --duration %g\n", run.Joined(),
            channels, seconds);
    return took;
}
