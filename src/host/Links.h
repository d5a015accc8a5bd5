#pragma once

// The host's network interfaces as the kernel shows them to the calling thread's
// network namespace (by socket calls, not /sys, which shows the namespace it was
// mounted in).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct LinkState {
    int Index = 0;
    std::string Name;
    // Administratively up and operationally running (RFC 2863 "up", or "unknown"
    // as loopback reports).
    bool Up = false;
};

// Empty when no interface has the index.
std::optional<LinkState> ReadLink(int index);

// Every interface, in index order.
std::vector<LinkState> ListLinks();

// A sysctl value that is one integer and a line end; empty otherwise.
std::optional<int> ParseSysctlInteger(std::string_view text);
