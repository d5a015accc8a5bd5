#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// One channel to join, from --channel or a session description: the texts go to
// the worker as if typed into a row, so it resolves and reports them as a row does.
struct ChannelRequest {
    std::string Group;
    std::string Port;
    std::string Source;
    int InterfaceIndex = 0;
    // The other half of an ST 2022-7 pair (a=group:DUP), as a 1-based channel
    // number among all channels given; 0 when the channel stands alone.
    int PairedWith = 0;
    // Which leg of its pair, 1 or 2, in the order a=group:DUP names them; 0 alone.
    int Leg = 0;
    // Where a session description gave it ("media section 2 (line 9, m=...)"), for
    // lines about it; empty for --channel.
    std::string Section{};
    // Joined on the interface the route to its source leaves by, looked up just
    // before the run (InterfaceIndex is 0 until then).
    bool InterfaceByRoute = false;

    bool operator==(const ChannelRequest&) const = default;
};

// Turns an interface name into its index; empty when no interface has the name.
using InterfaceLookup = std::function<std::optional<int>(const std::string& name)>;

// The calling thread's network namespace's interfaces.
std::optional<int> SystemInterfaceIndex(const std::string& name);

// An interface given as a decimal index (0: the kernel picks) or a name.
// The problem in one line when it names none.
std::variant<int, std::string> ReadInterface(std::string_view text, const InterfaceLookup& lookup);

// "GROUP,PORT,SOURCE,IFID": IPv6 literals hold no comma, so the four fields split on
// commas. The problem in one line when the text is not of this form.
std::variant<ChannelRequest, std::string> ReadChannelOption(std::string_view text, const InterfaceLookup& lookup);
