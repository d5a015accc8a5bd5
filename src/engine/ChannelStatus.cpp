#include "ChannelStatus.h"

#include <charconv>

namespace {

// Always with a full stop, whatever the user's locale: the sentence is English.
std::string printed(double value, int decimals)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    return std::string(text, end);
}

std::string interfaceText(const ChannelStatus& status)
{
    const std::string index = std::to_string(status.InterfaceIndex);
    if (status.InterfaceIndex == 0)
        return "the interface the kernel picks (0), not found in its tables";
    const std::string picked = status.InterfaceChosenByKernel ? ", picked by the kernel" : "";
    if (status.InterfaceName.empty()) {
        const std::string name = status.FormerInterfaceName.empty() ? "interface" : status.FormerInterfaceName;
        return name + " (" + index + ")" + picked + ", which is gone";
    }
    std::string text = status.InterfaceName + " (" + index + ")" + picked;
    if (!status.InterfaceUp)
        text += ", which is down";
    return text;
}

std::string heldText(const ChannelStatus& status)
{
    if (!status.HeldByKernel)
        return "the kernel's membership tables cannot be read";
    if (status.DroppedByKernel)
        return "not held by the kernel, which dropped the membership for good; Leave, then Join to join it again";
    return *status.HeldByKernel ? "held by the kernel" : "not held by the kernel";
}

// Loss is claimed only for a payload with sequence numbers, in its own units.
std::string lostText(const ChannelStatus& status)
{
    if (!HasSequenceNumbers(status.Payload))
        return {};
    const char* units = status.Payload == StreamPayload::MpegTs ? " TS packets" : "";
    return std::to_string(status.LostInNetwork) + units + " lost in the network, ";
}

std::string figuresText(const ChannelStatus& status)
{
    // Before the first datagram nothing is known of the payload.
    std::string text = status.Datagrams == 0 && status.Payload == StreamPayload::Recognising
        ? std::string()
        : std::string(StreamPayloadName(status.Payload)) + "; ";
    text += std::to_string(status.Datagrams) + " datagrams, " + RateText(status.Rate) + "/s, " + lostText(status)
        + std::to_string(status.Dropped) + " dropped by this host";
    if (status.OtherSenders != 0)
        text += ", " + std::to_string(status.OtherSenders) + " from other senders";
    if (status.LastSender.empty() || !status.SecondsSinceLast)
        return text + "; no datagram yet";
    return text + "; last from " + status.LastSender + " " + printed(*status.SecondsSinceLast, 1) + " s ago";
}

} // namespace

std::string RateText(double rate)
{
    return printed(rate, rate >= 10 || rate == 0 ? 0 : 1);
}

const char* StateWord(ChannelState state)
{
    switch (state) {
    case ChannelState::Idle:
        return "Idle";
    case ChannelState::Joining:
        return "Joining";
    case ChannelState::Joined:
        return "Joined";
    case ChannelState::Receiving:
        return "Receiving";
    case ChannelState::Lost:
        return "Lost";
    case ChannelState::Failed:
        return "Failed";
    }
    return "Idle";
}

const char* StateWord(ChannelState state, bool withLoss)
{
    return state == ChannelState::Receiving && withLoss ? "Receiving with loss" : StateWord(state);
}

std::string DescribeStatus(const ChannelStatus& status)
{
    const std::string word = StateWord(status.State, status.WithLoss);
    switch (status.State) {
    case ChannelState::Idle:
        return word + ": no channel joined on this row.";
    case ChannelState::Joining:
        return word + ": resolving the channel, binding its port and joining it.";
    case ChannelState::Failed:
        return word + ": " + status.FailedCaption + "; the row is idle once the box is closed.";
    case ChannelState::Joined:
    case ChannelState::Receiving:
    case ChannelState::Lost:
        break;
    }
    std::string text = word + ": (" + status.Source + ", " + status.Group + ") port " + std::to_string(status.Port)
        + " on " + interfaceText(status) + ", " + heldText(status);
    if (status.Mld == MldMode::Mldv1Forced)
        text += "; MLDv1 is forced on this interface, so the routers are told an any-source join and the source "
                "filter is not announced";
    if (status.Mld == MldMode::Mldv1Querier)
        text += "; MLDv1: an MLDv1 querier on the link made the kernel fall back to MLDv1, so the routers are told "
                "an any-source join and the source filter is not announced";
    return text + "; " + figuresText(status) + ".";
}
