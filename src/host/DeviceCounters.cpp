/*
 * Reads an interface's IPv6 counters and its forced MLD version from procfs. Both readers check
 * the name before it becomes part of a path, and give nullopt when the name, the reading or the
 * parsing fails.
 */
#include "DeviceCounters.h"

#include "KernelTables.h"
#include "Links.h"

#include <sstream>

namespace {

// A name never walks out of its directory: the kernel's interface names have no
// slash and are not "." or "..".
bool isPlainName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

} // namespace

// An absent counter reads as 0, the same as one that stands at 0.
uint64_t DeviceCounters::Value(std::string_view name) const
{
    const auto found = Values.find(name);
    return found == Values.end() ? 0 : found->second;
}

std::optional<DeviceCounters> ParseDeviceCounters(std::string_view text)
{
    DeviceCounters counters;
    bool indexRead = false;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name;
        uint64_t value = 0;
        std::string rest;
        // Keeps lines of exactly a name and a number; a third field makes the line skipped.
        if (!(fields >> name >> value) || fields >> rest)
            continue;
        if (name == "ifIndex") {
            counters.InterfaceIndex = static_cast<int>(value);
            // Without an index above 0 the whole text is refused below, whatever counters it held.
            indexRead = value > 0;
        } else {
            counters.Values[name] = value;
        }
    }
    if (!indexRead)
        return std::nullopt;
    return counters;
}

std::optional<DeviceCounters> ReadDeviceCounters(const std::string& interfaceName)
{
    if (!isPlainName(interfaceName))
        return std::nullopt;
    // thread-self picks the calling thread's network namespace, which can differ from that of the
    // process's main thread.
    const std::string path = "/proc/thread-self/net/dev_snmp6/" + interfaceName;
    const std::optional<std::string> text = ReadProcText(path.c_str());
    return text ? ParseDeviceCounters(*text) : std::nullopt;
}

std::optional<int> ReadForceMldVersion(const std::string& name)
{
    if (!isPlainName(name))
        return std::nullopt;
    const std::string path = "/proc/sys/net/ipv6/conf/" + name + "/force_mld_version";
    const std::optional<std::string> text = ReadProcText(path.c_str());
    return text ? ParseSysctlInteger(*text) : std::nullopt;
}
