#pragma once

#include "platform/KernelTables.h"

#include <optional>
#include <vector>

// The kernel's multicast tables, read once for every row of a refresh; each
// empty when it cannot be read.
struct KernelView {
    std::optional<std::vector<SourceFilterEntry>> Filters;
    std::optional<std::vector<GroupEntry>> Groups;

    static KernelView Read();
};
