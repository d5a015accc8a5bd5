#pragma once

#include "engine/ChannelRequest.h"

#include <netinet/in.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

// The interface the route to an address leaves by, or why there is none.
using RouteLookup = std::function<std::variant<int, std::string>(const in6_addr& destination)>;

// Gives each channel that is to be joined by the route to its source
// (InterfaceByRoute) that route's interface. A source given by name is left to the
// kernel's pick (0), as resolving it here could wait on a name server. The problem
// in one line, naming the channel's section, when a source has no route.
std::string PickInterfacesByRoute(std::vector<ChannelRequest>& channels, const RouteLookup& route);
