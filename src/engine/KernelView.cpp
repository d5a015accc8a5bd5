#include "KernelView.h"

#include <algorithm>

KernelView KernelView::Read()
{
    return {ReadMcfilter6(), ReadIgmp6()};
}

std::optional<bool> KernelView::Holds(int interfaceIndex, const in6_addr& group, const in6_addr& source) const
{
    if (!Filters)
        return std::nullopt;
    const bool listsInterface = std::any_of(Filters->begin(), Filters->end(),
        [&](const SourceFilterEntry& entry) { return entry.InterfaceIndex == interfaceIndex; });
    const bool listsFilter = std::any_of(Filters->begin(), Filters->end(), [&](const SourceFilterEntry& entry) {
        return entry.InterfaceIndex == interfaceIndex && entry.Include > 0 && IN6_ARE_ADDR_EQUAL(&entry.Group, &group)
            && IN6_ARE_ADDR_EQUAL(&entry.Source, &source);
    });
    if (!Groups)
        return listsFilter;
    const bool loaded = std::any_of(Groups->begin(), Groups->end(), [&](const GroupEntry& entry) {
        return entry.InterfaceIndex == interfaceIndex && entry.Loaded && IN6_ARE_ADDR_EQUAL(&entry.Group, &group);
    });
    // An interface that mcfilter6 passes over has its filters all the same.
    return loaded && (listsFilter || !listsInterface);
}
