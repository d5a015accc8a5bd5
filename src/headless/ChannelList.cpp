#include "ChannelList.h"

#include "SessionDescription.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

// A session description is a few kilobytes; a larger file is not one.
constexpr std::streamsize largestSessionFile = 1 << 20;

// The file's text; the problem in one line when it cannot be read.
std::string readFile(const std::string& path, std::string& text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "cannot read '" + path + "': " + std::strerror(errno);
    text.assign(static_cast<size_t>(largestSessionFile) + 1, '\0');
    file.read(text.data(), largestSessionFile + 1);
    if (file.bad())
        return "cannot read '" + path + "': " + std::strerror(errno);
    if (file.gcount() > largestSessionFile)
        return "'" + path + "' is larger than a session description can be (1 MiB)";
    text.resize(static_cast<size_t>(file.gcount()));
    return "";
}

// "A" for every channel, "A,B" for the first and second leg of each pair (A for
// channels outside pairs), nothing: 0 until the route to each source says.
std::variant<std::array<int, 2>, std::string> readLegInterfaces(const std::string& text, const InterfaceLookup& lookup)
{
    if (text.empty())
        return std::array<int, 2>{0, 0};
    const size_t comma = text.find(',');
    const std::variant<int, std::string> first = ReadInterface(std::string_view(text).substr(0, comma), lookup);
    if (const auto* problem = std::get_if<std::string>(&first))
        return *problem;
    if (comma == std::string::npos)
        return std::array<int, 2>{std::get<int>(first), std::get<int>(first)};
    const std::variant<int, std::string> second = ReadInterface(std::string_view(text).substr(comma + 1), lookup);
    if (const auto* problem = std::get_if<std::string>(&second))
        return *problem;
    return std::array<int, 2>{std::get<int>(first), std::get<int>(second)};
}

} // namespace

std::variant<std::vector<ChannelRequest>, std::string> GatherChannels(const std::vector<std::string>& channelOptions,
    const std::string& sessionFile, const std::string& interface, const InterfaceLookup& lookup)
{
    std::vector<ChannelRequest> channels;
    for (const std::string& option : channelOptions) {
        std::variant<ChannelRequest, std::string> read = ReadChannelOption(option, lookup);
        if (auto* problem = std::get_if<std::string>(&read))
            return std::move(*problem);
        channels.push_back(std::get<ChannelRequest>(std::move(read)));
    }
    if (sessionFile.empty())
        return channels;
    std::variant<std::array<int, 2>, std::string> legs = readLegInterfaces(interface, lookup);
    if (const auto* problem = std::get_if<std::string>(&legs))
        return "--interface: " + *problem;
    std::string text;
    if (std::string problem = readFile(sessionFile, text); !problem.empty())
        return problem;
    std::variant<std::vector<ChannelRequest>, std::string> described = ReadSessionDescription(text, 0);
    if (auto* problem = std::get_if<std::string>(&described))
        return sessionFile + ": " + *problem;
    // Pairs are numbered among all channels of the run.
    const int before = static_cast<int>(channels.size());
    const std::array<int, 2> given = std::get<std::array<int, 2>>(legs);
    for (ChannelRequest& channel : std::get<std::vector<ChannelRequest>>(described)) {
        if (channel.PairedWith)
            channel.PairedWith += before;
        channel.InterfaceByRoute = interface.empty();
        channel.InterfaceIndex = given[channel.Leg == 2 ? 1 : 0];
        channels.push_back(std::move(channel));
    }
    return channels;
}
