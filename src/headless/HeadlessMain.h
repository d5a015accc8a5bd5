#pragma once

#include "HeadlessRun.h"
#include "metrics/MetricsServer.h"

#include <optional>

// Runs the channels without a window and without a display, and serves their
// figures when metrics is given. Returns the run's exit status.
int RunHeadless(HeadlessOptions options, const std::optional<MetricsAddress>& metrics, int argc, char** argv);
