/*
 * Reads the command line and ends in one of three ways: an answer printed at once, a headless run
 * or the window. Bad options, channels and metrics addresses are refused with status 2 before the
 * window's Qt application is made, so reporting them needs no display. The headless branch returns
 * before the window's own row limit and its check for a display.
 */
#include "CommandLine.h"
#include "Display.h"

#include "headless/ChannelList.h"
#include "headless/HeadlessMain.h"
#include "metrics/MetricsServer.h"
#include "ui/Application.h"
#include "ui/WindowMain.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <variant>

namespace {

// Standard output written in full, or the write error reported as GNU tools do.
int Flushed()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    // Kept before fprintf, which may itself change errno.
    const int code = errno;
    std::fprintf(stderr, "velmira: write error: %s\n", std::strerror(code));
    return 1;
}

int Refused(const std::string& problem)
{
    std::fprintf(stderr, "velmira: %s (see velmira --help)\n", problem.c_str());
    return 2;
}

// Help, version and a wrong option are answered before Qt starts, so they need
// no display. Returns the exit status.
int Answer(const CommandLine& line)
{
    switch (line.Asked) {
    case CommandLine::Request::Help:
        std::fputs(Usage().c_str(), stdout);
        return Flushed();
    case CommandLine::Request::Version:
        std::puts("velmira " VELMIRA_VERSION);
        return Flushed();
    default:
        return Refused(line.Problem);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine line = ReadCommandLine(argc, argv);
    if (line.Asked != CommandLine::Request::Run)
        return Answer(line);
    auto gathered = GatherChannels(line.Channels, line.SessionFile, line.Interface, SystemInterfaceIndex);
    if (const auto* problem = std::get_if<std::string>(&gathered))
        return Refused(*problem);
    std::vector<ChannelRequest> channels = std::get<std::vector<ChannelRequest>>(std::move(gathered));
    // Stays empty when no metrics address was given; both kinds of run are handed it either way.
    std::optional<MetricsAddress> metrics;
    if (line.Metrics) {
        auto where = ReadMetricsAddress(*line.Metrics);
        if (const auto* problem = std::get_if<std::string>(&where))
            return Refused(*problem);
        metrics = std::get<MetricsAddress>(where);
    }
    if (line.Headless)
        return RunHeadless({std::move(channels), line.Json, line.IntervalSeconds, line.DurationSeconds,
                               line.MaxLossPercent, line.FailOnErrors},
            metrics, argc, argv);
    // The limit is the window's alone: four channels go through with --headless, which has
    // returned by now, but are refused here.
    if (channels.size() > 3)
        return Refused("the window has three rows, CH1 to CH3, and " + std::to_string(channels.size())
            + " channels were given; run more than three with --headless");

    if (const std::string missing = MissingDisplay(line); !missing.empty()) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        return 1;
    }
    // Declared outside the block so that it outlives the DisplayOpening, whose end lets the held
    // messages out before the window runs.
    std::unique_ptr<TApplication> application;
    {
        const DisplayOpening opening;
        application = std::make_unique<TApplication>(argc, argv);
    }
    return RunWindow(channels, metrics);
}
