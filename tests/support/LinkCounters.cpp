/*
 * Counts and drops datagrams by running nft inside the given namespace. The constructor installs a
 * table with two named counters and two chains: the first counts what matches and jumps to the
 * second, which starts empty. Adding a rule to that second chain starts the loss and flushing it
 * ends the loss, while the counters keep their values because they are objects of the table, not
 * of a rule.
 */
#include "LinkCounters.h"

#include "NamespaceCommands.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace {

// Each namespace is the test's own, so one name serves every test.
const std::string table = "netdev velmira_test";

} // namespace

LinkCounters::LinkCounters(
    std::string networkNamespace, const std::string& interface, const std::string& group, int port)
    : namespace_(std::move(networkNamespace))
{
    // Every datagram to the channel is counted, then goes through the chain that
    // drops, empty while nothing is to be dropped.
    const std::string channel = "ip6 daddr " + group + " udp dport " + std::to_string(port);
    nft("table " + table
        + " { counter arrived {}; counter dropped {}; chain arrivals { type filter hook ingress device \""
        + interface + "\" priority 0; policy accept; " + channel
        + " counter name \"arrived\" jump loss; }; chain loss {}; }");
}

LinkCounters::~LinkCounters()
{
    // RunCommand reports a failure as a status where nft() would throw, and an exception leaving a
    // destructor ends the process.
    RunCommand({"ip", "netns", "exec", namespace_, "nft", "delete table " + table});
}

void LinkCounters::DropOneIn(int every, int phase) const
{
    // The generator counts 0 to every - 1 and starts over: with every 4 and phase 1 the second,
    // sixth and tenth datagrams go. A further call without StopDropping appends another rule.
    nft("add rule " + table + " loss numgen inc mod " + std::to_string(every) + " == " + std::to_string(phase)
        + " counter name \"dropped\" drop");
}

void LinkCounters::StopDropping() const
{
    nft("flush chain " + table + " loss");
}

long LinkCounters::Arrived() const
{
    return packets("arrived");
}

long LinkCounters::Dropped() const
{
    return packets("dropped");
}

void LinkCounters::nft(const std::string& command) const
{
    CommandOutput({"ip", "netns", "exec", namespace_, "nft", command});
}

long LinkCounters::packets(const std::string& counter) const
{
    const std::string listing
        = CommandOutput({"ip", "netns", "exec", namespace_, "nft", "list counter " + table + " " + counter});
    const size_t at = listing.find("packets ");
    if (at == std::string::npos)
        throw std::runtime_error("no packet count in: " + listing);
    // Skips the 8 characters of "packets "; strtol stops at the first character after the digits.
    return std::strtol(listing.c_str() + at + 8, nullptr, 10);
}
