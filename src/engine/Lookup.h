#pragma once

#include <netdb.h>

#include <functional>
#include <optional>

// getaddrinfo. Numeric addresses and ports are answered on the caller's thread;
// a name is looked up on a thread of its own so that the caller can walk away from
// a name server that is slow or never answers. The resolver's code, with the list
// in *list for the caller to free; nothing once stop came true first.
std::optional<int> LookUpUnless(
    const char* host, const char* service, const addrinfo& hints, const std::function<bool()>& stop, addrinfo** list);
