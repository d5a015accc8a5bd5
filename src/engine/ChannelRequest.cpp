/*
 * Turns the text of one channel option into a ChannelRequest, or into one line that says what is
 * wrong with it. ReadChannelOption splits the text, checks the port's range and hands the last
 * field to ReadInterface, which asks the given lookup only when the text is no usable number.
 * Group, source and service names pass through unresolved.
 */
#include "ChannelRequest.h"

#include <net/if.h>

#include <charconv>
#include <vector>

namespace {

// A port given as a number is one of the 65536; a service name is the lookup's to judge.
bool portInRange(std::string_view text)
{
    long long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Text not read to its end counts as a name, so "http" and "80x" both pass. A number too big
    // for long long is the exception: it goes on to be refused, as 70000 and -1 are.
    if (end != text.data() + text.size() && error != std::errc::result_out_of_range)
        return true;
    return error == std::errc() && number >= 0 && number <= 65535;
}

} // namespace

std::optional<int> SystemInterfaceIndex(const std::string& name)
{
    const unsigned index = if_nametoindex(name.c_str());
    if (index == 0)
        return std::nullopt;
    return static_cast<int>(index);
}

std::variant<int, std::string> ReadInterface(std::string_view text, const InterfaceLookup& lookup)
{
    if (text.empty())
        return std::string("an empty interface");
    int index = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), index);
    // A number wins over an interface of the same name; -1, or a number too big for int, is still
    // tried as a name.
    if (error == std::errc() && end == text.data() + text.size() && index >= 0)
        return index;
    // IF_NAMESIZE counts the closing null, so a name has at most 15 characters. The explicit 5
    // keeps the null in the set: c_str() would otherwise cut the text there and
    // SystemInterfaceIndex would look up only its start.
    if (text.size() >= IF_NAMESIZE || text.find_first_of(std::string_view("/\0 \t\n", 5)) != std::string_view::npos)
        return "no interface is named '" + std::string(text) + "'";
    if (const std::optional<int> found = lookup(std::string(text)))
        return *found;
    return "no interface is named '" + std::string(text) + "'";
}

std::variant<ChannelRequest, std::string> ReadChannelOption(std::string_view text, const InterfaceLookup& lookup)
{
    std::vector<std::string_view> fields;
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos)
            break;
        // A trailing comma yields one more, empty field, so "G,P,S," has four fields and is
        // reported as having no interface.
        start = comma + 1;
    }
    const std::string quoted = std::string(1, '\'').append(text).append(1, '\'');
    if (fields.size() != 4)
        return "channel " + quoted + " is not GROUP,PORT,SOURCE,IFID";
    static constexpr const char* names[] = {"group", "port", "source", "interface"};
    for (size_t field = 0; field < fields.size(); ++field)
        if (fields[field].empty())
            return "channel " + quoted + " has no " + names[field];
    if (!portInRange(fields[1]))
        return "channel " + quoted + " has port " + std::string(fields[1]) + ", not from 0 to 65535";
    const std::variant<int, std::string> interface = ReadInterface(fields[3], lookup);
    if (const auto* problem = std::get_if<std::string>(&interface))
        return "channel " + quoted + ": " + *problem;
    ChannelRequest request;
    request.Group = fields[0];
    request.Port = fields[1];
    request.Source = fields[2];
    request.InterfaceIndex = std::get<int>(interface);
    return request;
}
