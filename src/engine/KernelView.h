#pragma once

#include "platform/KernelTables.h"

#include <optional>
#include <vector>

// The kernel's multicast tables, read once for every row of a refresh.
struct KernelView {
    std::optional<std::vector<SourceFilterEntry>> Filters;
    std::optional<std::vector<GroupEntry>> Groups;

    static KernelView Read();

    // Whether the kernel holds (source, group) in INCLUDE mode on the interface;
    // empty when mcfilter6 cannot be read. See KernelTables.h for why both tables.
    std::optional<bool> Holds(int interfaceIndex, const in6_addr& group, const in6_addr& source) const;
};
