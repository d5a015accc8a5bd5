#include "CommandLine.h"
#include "Display.h"
#include "Main_Form.h"
#include "TypedChannels.h"

#include "headless/ChannelList.h"
#include "headless/HeadlessHost.h"
#include "headless/HeadlessRun.h"
#include "headless/InterfaceRoutes.h"
#include "headless/OpenFileLimit.h"
#include "headless/StopSignals.h"
#include "metrics/MetricsServer.h"
#include "platform/Application.h"
#include "platform/Routes.h"
#include "platform/Strings.h"

#include <QCoreApplication>
#include <QTimer>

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

// Serves the figures when asked to. Gives whether it listens, or was not asked.
bool ServeMetrics(std::unique_ptr<MetricsServer>& server, const std::optional<MetricsAddress>& where,
    MetricsServer::FiguresSource figures, MetricsServer::PairsSource pairs = {})
{
    if (!where)
        return true;
    server = std::make_unique<MetricsServer>(std::move(figures), std::move(pairs));
    if (const std::string problem = server->Listen(*where); !problem.empty()) {
        std::fprintf(stderr, "velmira: %s\n", problem.c_str());
        return false;
    }
    return true;
}

// The channels of the window's rows that are not idle.
std::vector<ChannelFigures> WindowFigures()
{
    std::vector<ChannelFigures> figures;
    if (!MainForm)
        return figures;
    const ChannelStatusBoard& board = MainForm->Board();
    for (int row = 0; row < ChannelRowCount; ++row)
        if (board.Status(row).State != ChannelState::Idle)
            figures.push_back(FiguresOfStatus(row + 1, board.Status(row)));
    return figures;
}

// No window and no display: a QCoreApplication loads no window-system plugin.
int RunHeadless(const CommandLine& line, std::vector<ChannelRequest> channels,
    const std::optional<MetricsAddress>& metrics, int argc, char** argv)
{
    // Before anything is joined: a run that cannot hold its channels is refused whole.
    if (const std::string problem = RaiseOpenFileLimit(channels.size()); !problem.empty())
        return Refused(problem);
    // Before anything is joined: a leg on the wrong network would measure nothing.
    if (const std::string problem = PickInterfacesByRoute(channels, RouteInterfaceTo); !problem.empty()) {
        std::fprintf(stderr, "velmira: %s\n", problem.c_str());
        return SetUpFailed;
    }
    // Before any thread starts, so every thread leaves these signals to the main one.
    StopSignals::Block();
    QCoreApplication application(argc, argv);
    HeadlessHost host;
    StopSignals stopSignals;
    HeadlessRun run(
        {std::move(channels), line.Json, line.IntervalSeconds, line.DurationSeconds, line.MaxLossPercent}, host);
    QObject::connect(&stopSignals, &StopSignals::Stop, &run, &HeadlessRun::Stop);
    std::unique_ptr<MetricsServer> server;
    if (!ServeMetrics(
            server, metrics, [&run] { return run.Figures(); }, [&run] { return run.Pairs(); }))
        return SetUpFailed;
    QTimer::singleShot(0, &run, &HeadlessRun::Start);
    return QCoreApplication::exec();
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
    std::optional<MetricsAddress> metrics;
    if (line.Metrics) {
        auto where = ReadMetricsAddress(*line.Metrics);
        if (const auto* problem = std::get_if<std::string>(&where))
            return Refused(*problem);
        metrics = std::get<MetricsAddress>(where);
    }
    if (line.Headless)
        return RunHeadless(line, std::move(channels), metrics, argc, argv);
    if (channels.size() > 3)
        return Refused("the window has three rows, CH1 to CH3, and " + std::to_string(channels.size())
            + " channels were given; run more than three with --headless");

    if (const std::string missing = MissingDisplay(line); !missing.empty()) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        return 1;
    }
    std::unique_ptr<TApplication> application;
    {
        const DisplayOpening opening;
        application = std::make_unique<TApplication>(argc, argv);
    }
    try {
        try {
            Application->Initialize();
            Application->CreateForm(MainForm);
            TypeIntoRows(*MainForm, channels);
            std::unique_ptr<MetricsServer> server;
            if (!ServeMetrics(server, metrics, WindowFigures))
                return 1;
            Application->Run();
        } catch (const Exception&) {
            throw;
        } catch (...) {
            throw Exception("");
        }
    } catch (const Exception& exception) {
        Application->ShowException(exception);
    }
    return 0;
}
