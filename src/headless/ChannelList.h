#pragma once

#include "ChannelRequest.h"

#include <string>
#include <variant>
#include <vector>

// The channels of a run: each --channel in order, then those of the session
// description (when a file is named), whose interface is the one given. The
// problem in one line when one of them cannot be read.
std::variant<std::vector<ChannelRequest>, std::string> GatherChannels(const std::vector<std::string>& channelOptions,
    const std::string& sessionFile, const std::string& interface, const InterfaceLookup& lookup);
