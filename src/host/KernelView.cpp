/*
 * Gathers what one refresh needs: the multicast tables at once, and each interface when it is
 * first asked for, then from the view's cache.
 */
#include "KernelView.h"

InterfaceReading InterfaceReading::Read(int interfaceIndex)
{
    InterfaceReading reading;
    reading.Link = ReadLink(interfaceIndex);
    reading.ForceMldAll = ReadForceMldVersion("all");
    // The counters and the interface's own setting are found by name, so without a link both stay
    // empty.
    if (reading.Link) {
        reading.Counters = ReadDeviceCounters(reading.Link->Name);
        reading.ForceMldInterface = ReadForceMldVersion(reading.Link->Name);
    }
    return reading;
}

KernelView KernelView::Read()
{
    KernelView view;
    view.Filters = ReadMcfilter6();
    view.Groups = ReadIgmp6();
    return view;
}

const InterfaceReading& KernelView::Interface(int interfaceIndex) const
{
    auto reading = interfaces_.find(interfaceIndex);
    // An index with no interface is cached too, with an empty Link. Inserting into a std::map
    // leaves references handed out earlier valid.
    if (reading == interfaces_.end())
        reading = interfaces_.emplace(interfaceIndex, InterfaceReading::Read(interfaceIndex)).first;
    return reading->second;
}
