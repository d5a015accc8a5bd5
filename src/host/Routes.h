#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>
#include <variant>

// The interface the kernel's route to an IPv6 address leaves by, as "ip -6 route
// get" shows it, in the calling thread's network namespace: asked over rtnetlink.
// The kernel's reason in one line when it has no route there (or cannot be asked).
std::variant<int, std::string> RouteInterfaceTo(const in6_addr& destination);
