#pragma once

// An interface's own IPv6 counters and its MLD setting, for the network namespace
// of the calling thread.
//
// The kernel keeps /proc/net/dev_snmp6/<interface> while the interface has IPv6
// state. That state, with every group membership on the interface, is torn down and
// made afresh when the interface leaves the namespace (deleted or moved away) or
// its MTU goes below 1280; the file is gone meanwhile and its counters start again
// from zero. A link flap and disable_ipv6 keep both the memberships and the counts.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct DeviceCounters {
    int InterfaceIndex = 0; // its "ifIndex" line
    std::map<std::string, uint64_t, std::less<>> Values;

    // Zero for a counter the file does not list.
    uint64_t Value(std::string_view name) const;
};

// Lines "name value"; nothing when no "ifIndex" line reads whole.
std::optional<DeviceCounters> ParseDeviceCounters(std::string_view text);

// Empty when the interface has no IPv6 state (or no such interface exists).
std::optional<DeviceCounters> ReadDeviceCounters(const std::string& interfaceName);

// net.ipv6.conf.<name>.force_mld_version, name an interface or "all"; empty when it
// cannot be read.
std::optional<int> ReadForceMldVersion(const std::string& name);
