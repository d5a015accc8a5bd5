#pragma once

#include "DeviceCounters.h"
#include "KernelTables.h"
#include "Links.h"

#include <map>
#include <optional>
#include <vector>

// What one refresh read of the interface a channel is on.
struct InterfaceReading {
    std::optional<LinkState> Link; // empty when no interface has the index
    std::optional<DeviceCounters> Counters;
    std::optional<int> ForceMldAll; // force_mld_version of "all"
    std::optional<int> ForceMldInterface;

    static InterfaceReading Read(int interfaceIndex);
};

// What the kernel shows, read once for every row of a refresh: its multicast
// tables (each empty when it cannot be read) and the interfaces the rows are on.
class KernelView {
public:
    std::optional<std::vector<SourceFilterEntry>> Filters;
    std::optional<std::vector<GroupEntry>> Groups;

    static KernelView Read();

    // Read at the first row that asks, so rows on one interface share a reading.
    const InterfaceReading& Interface(int interfaceIndex) const;

private:
    mutable std::map<int, InterfaceReading> interfaces_;
};
