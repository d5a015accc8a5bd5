#pragma once

#include "engine/ChannelRequest.h"
#include "metrics/MetricsServer.h"

#include <optional>
#include <vector>

// Shows the window, with the channels typed into its rows, on the application
// already made, and serves the figures of its rows when metrics is given. Returns
// the program's exit status once the window has closed.
int RunWindow(const std::vector<ChannelRequest>& channels, const std::optional<MetricsAddress>& metrics);
