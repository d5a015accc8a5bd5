/*
 * Gives by-route channels their interface through the lookup, stopping at the first source without
 * a route.
 */
#include "InterfaceRoutes.h"

#include <arpa/inet.h>

std::string PickInterfacesByRoute(std::vector<ChannelRequest>& channels, const RouteLookup& route)
{
    for (ChannelRequest& channel : channels) {
        if (!channel.InterfaceByRoute)
            continue;
        in6_addr source{};
        if (inet_pton(AF_INET6, channel.Source.c_str(), &source) != 1) {
            // With the flag cleared, HeadlessRun::Start does not announce this channel's interface
            // as picked by the route.
            channel.InterfaceByRoute = false;
            continue;
        }
        const std::variant<int, std::string> found = route(source);
        if (const auto* problem = std::get_if<std::string>(&found))
            return channel.Section + ": no route to the source " + channel.Source + ": " + *problem;
        channel.InterfaceIndex = std::get<int>(found);
    }
    return "";
}
