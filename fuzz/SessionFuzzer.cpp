// The readers of what a person hands the headless face: a session description and
// a --channel text. Any bytes end either in channels that hold together or in one
// line that says what is wrong, never in a crash, a hang or a half-read channel.

#include "engine/ChannelRequest.h"
#include "headless/SessionDescription.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

namespace {

// No interface names are looked up on the host running the fuzzer.
std::optional<int> oneInterface(const std::string& name)
{
    if (name == "eth0")
        return 2;
    return std::nullopt;
}

void require(bool holds)
{
    if (!holds)
        std::abort();
}

bool isOneLine(const std::string& problem)
{
    return !problem.empty() && problem.find('\n') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto described = ReadSessionDescription(text, 3);
    if (const auto* channels = std::get_if<std::vector<ChannelRequest>>(&described)) {
        require(!channels->empty());
        for (size_t index = 0; index < channels->size(); ++index) {
            const ChannelRequest& channel = (*channels)[index];
            require(!channel.Group.empty() && !channel.Source.empty() && !channel.Port.empty());
            require(channel.InterfaceIndex == 3);
            // A pair names each other.
            if (channel.PairedWith != 0) {
                require(channel.PairedWith >= 1 && static_cast<size_t>(channel.PairedWith) <= channels->size());
                require(
                    (*channels)[static_cast<size_t>(channel.PairedWith) - 1].PairedWith == static_cast<int>(index) + 1);
            }
        }
    } else {
        require(isOneLine(std::get<std::string>(described)));
    }

    const auto option = ReadChannelOption(text, oneInterface);
    if (const auto* channel = std::get_if<ChannelRequest>(&option)) {
        require(!channel->Group.empty() && !channel->Port.empty() && !channel->Source.empty());
        require(channel->Group.find(',') == std::string::npos && channel->Source.find(',') == std::string::npos);
        require(channel->InterfaceIndex >= 0);
    } else {
        require(!std::get<std::string>(option).empty());
    }
    return 0;
}
