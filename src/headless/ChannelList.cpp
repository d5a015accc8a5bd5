#include "ChannelList.h"

#include "SessionDescription.h"

#include "platform/UniqueDescriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

// A session description is a few kilobytes; a larger file is not one.
constexpr size_t largestSessionFile = 1 << 20;

std::string cannotRead(const std::string& path)
{
    return "cannot read '" + path + "': " + std::strerror(errno);
}

// What a path names that is not a regular file.
const char* kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

// A FIFO without a writer would hold the run forever, and a device is no
// description: only a regular file is read.
std::string notRegular(const std::string& path, mode_t mode)
{
    return "'" + path + "' is " + kindOf(mode) + ", not a regular file";
}

// The file's text; the problem in one line when it cannot be read.
std::string readFile(const std::string& path, std::string& text)
{
    struct stat named { };
    if (stat(path.c_str(), &named) != 0)
        return cannotRead(path);
    if (!S_ISREG(named.st_mode))
        return notRegular(path, named.st_mode);
    // Should the path be swapped for a FIFO after the check, opening it still
    // returns at once, and the descriptor's own type is checked again.
    const UniqueDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat opened { };
    if (file.Get() < 0 || fstat(file.Get(), &opened) != 0)
        return cannotRead(path);
    if (!S_ISREG(opened.st_mode))
        return notRegular(path, opened.st_mode);
    text.assign(largestSessionFile + 1, '\0');
    size_t have = 0;
    while (have < text.size()) {
        const ssize_t got = read(file.Get(), text.data() + have, text.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return cannotRead(path);
        if (got == 0)
            break;
        have += static_cast<size_t>(got);
    }
    if (have > largestSessionFile)
        return "'" + path + "' is larger than a session description can be (1 MiB)";
    text.resize(have);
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
