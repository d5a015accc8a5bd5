#pragma once

#include "engine/ChannelRequest.h"

#include <string>
#include <variant>
#include <vector>

// The channels of a run: each --channel in order, then those of the session
// description (when a file is named), on the interface given ("NAME|INDEX"), or
// with "A,B" the first leg of each a=group:DUP pair on A and the second on B (the
// rest on A), or, when interface is empty, each on the interface of the route to
// its source (ChannelRequest::InterfaceByRoute). The problem in one line when one
// of them cannot be read.
std::variant<std::vector<ChannelRequest>, std::string> GatherChannels(const std::vector<std::string>& channelOptions,
    const std::string& sessionFile, const std::string& interface, const InterfaceLookup& lookup);
