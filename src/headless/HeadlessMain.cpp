#include "HeadlessMain.h"

#include "HeadlessHost.h"
#include "InterfaceRoutes.h"
#include "OpenFileLimit.h"
#include "StopSignals.h"
#include "host/Routes.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

// A QCoreApplication loads no window-system plugin, so no display is needed.
int RunHeadless(HeadlessOptions options, const std::optional<MetricsAddress>& metrics, int argc, char** argv)
{
    // Before anything is joined: a run that cannot hold its channels is refused whole.
    if (const std::string problem = RaiseOpenFileLimit(options.Channels.size()); !problem.empty()) {
        std::fprintf(stderr, "velmira: %s (see velmira --help)\n", problem.c_str());
        return 2;
    }
    // Before anything is joined: a leg on the wrong network would measure nothing.
    if (const std::string problem = PickInterfacesByRoute(options.Channels, RouteInterfaceTo); !problem.empty()) {
        std::fprintf(stderr, "velmira: %s\n", problem.c_str());
        return SetUpFailed;
    }
    // Before any thread starts, so every thread leaves these signals to the main one.
    StopSignals::Block();
    QCoreApplication application(argc, argv);
    HeadlessHost host;
    StopSignals stopSignals;
    HeadlessRun run(std::move(options), host);
    QObject::connect(&stopSignals, &StopSignals::Stop, &run, &HeadlessRun::Stop);
    std::unique_ptr<MetricsServer> server;
    if (!ServeMetrics(
            server, metrics, [&run] { return run.Figures(); }, [&run] { return run.Pairs(); }))
        return SetUpFailed;
    QTimer::singleShot(0, &run, &HeadlessRun::Start);
    return QCoreApplication::exec();
}
