#include "ChannelList.h"

#include "SessionDescription.h"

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
    const std::variant<int, std::string> index = ReadInterface(interface, lookup);
    if (const auto* problem = std::get_if<std::string>(&index))
        return "--interface: " + *problem;
    std::string text;
    if (std::string problem = readFile(sessionFile, text); !problem.empty())
        return problem;
    std::variant<std::vector<ChannelRequest>, std::string> described
        = ReadSessionDescription(text, std::get<int>(index));
    if (auto* problem = std::get_if<std::string>(&described))
        return sessionFile + ": " + *problem;
    // Pairs are numbered among all channels of the run.
    const int before = static_cast<int>(channels.size());
    for (ChannelRequest& channel : std::get<std::vector<ChannelRequest>>(described)) {
        if (channel.PairedWith)
            channel.PairedWith += before;
        channels.push_back(std::move(channel));
    }
    return channels;
}
