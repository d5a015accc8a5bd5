#pragma once

#include "engine/ChannelRequest.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The channels of a session description (RFC 4566), one per media section: the
// port from its m= line; the group and the source from an "a=source-filter: incl IN
// IP6 <group> <source>" line (RFC 4570) of the section or, failing that, of the
// session, with "*" for the group meaning the connection address (c=, its TTL or
// prefix suffix stripped). Media sections grouped by "a=group:DUP" (RFC 7104) are
// paired. Every channel takes the interface given.
//
// A description that is not well formed, connects over IPv4, or leaves a section
// without exactly one source is refused, with one line saying what is wrong and
// where: a channel without its source is no source-specific channel.
std::variant<std::vector<ChannelRequest>, std::string> ReadSessionDescription(
    std::string_view text, int interfaceIndex);
