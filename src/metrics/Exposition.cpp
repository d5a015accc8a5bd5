#include "Exposition.h"

#include <charconv>
#include <functional>
#include <optional>

namespace {

// A label value as the format quotes it.
std::string escaped(const std::string& value)
{
    std::string text;
    for (const char c : value) {
        if (c == '\\' || c == '"')
            text += '\\';
        if (c == '\n') {
            text += "\\n";
            continue;
        }
        text += c;
    }
    return text;
}

std::string labels(const ChannelFigures& channel)
{
    return "{channel=\"" + std::to_string(channel.Channel) + "\",group=\"" + escaped(channel.Group) + "\",source=\""
        + escaped(channel.Source) + "\",port=\"" + (channel.Port ? std::to_string(*channel.Port) : std::string())
        + "\",interface=\"" + escaped(channel.Interface) + "\"}";
}

std::string number(double value)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string pairLabel(const PairFigures& pair)
{
    return "{pair=\"" + std::to_string(pair.First) + "+" + std::to_string(pair.Second) + "\"}";
}

// One metric family over the figures of one kind: channels or pairs.
template <class Figures> struct Family {
    const char* Name;
    const char* Type;
    const char* Help;
    std::function<std::optional<double>(const Figures&)> Value;
};

// Each family's HELP and TYPE, then a sample for each of the figures that has a value.
template <class Figures, size_t Count, class Labels>
void writeFamilies(std::string& text, const Family<Figures> (&families)[Count], const std::vector<Figures>& all,
    const Labels& labelsOf)
{
    for (const Family<Figures>& family : families) {
        text += std::string("# HELP ") + family.Name + " " + family.Help + "\n";
        text += std::string("# TYPE ") + family.Name + " " + family.Type + "\n";
        for (const Figures& figures : all)
            if (const std::optional<double> value = family.Value(figures))
                text += family.Name + labelsOf(figures) + " " + number(*value) + "\n";
    }
}

} // namespace

std::string Exposition(
    const std::vector<ChannelFigures>& channels, const std::vector<PairFigures>& pairs, const std::string& version)
{
    const auto count = [](uint64_t ChannelFigures::*figure) {
        return [figure](const ChannelFigures& c) -> std::optional<double> { return static_cast<double>(c.*figure); };
    };
    const Family<ChannelFigures> families[] = {
        {"velmira_datagrams_total", "counter", "Datagrams received from the channel's source.",
            count(&ChannelFigures::Datagrams)},
        {"velmira_lost_in_network_total", "counter",
            "Lost before this host, from the payload's sequence numbers (RTP datagrams; MPEG-TS packets, a lower "
            "bound without RTP); counted once past the reorder window, never taken back.",
            [](const ChannelFigures& c) -> std::optional<double> {
                if (!c.LostInNetwork)
                    return std::nullopt;
                return static_cast<double>(*c.LostInNetwork);
            }},
        {"velmira_dropped_by_host_total", "counter",
            "The channel's own datagrams this host dropped for a full receive queue.",
            count(&ChannelFigures::DroppedByHost)},
        {"velmira_socket_drops_total", "counter",
            "Datagrams the channel's socket dropped for a full receive queue, any sender's.",
            count(&ChannelFigures::SocketDrops)},
        {"velmira_other_senders_total", "counter", "Datagrams received from senders other than the channel's source.",
            count(&ChannelFigures::OtherSenders)},
        {"velmira_out_of_order_total", "counter",
            "RTP datagrams that came after a later one, within the reorder window.",
            count(&ChannelFigures::OutOfOrder)},
        {"velmira_late_total", "counter", "RTP datagrams that came after being counted lost.",
            count(&ChannelFigures::Late)},
        {"velmira_duplicates_total", "counter",
            "RTP datagrams whose sequence number came before; bare MPEG-TS datagrams repeated whole.",
            count(&ChannelFigures::Duplicates)},
        {"velmira_restarts_total", "counter", "RTP restarts: a new SSRC, or a jump whose timestamp does not follow.",
            count(&ChannelFigures::Restarts)},
        {"velmira_continuity_errors_total", "counter", "MPEG-TS continuity counter errors.",
            count(&ChannelFigures::ContinuityErrors)},
        {"velmira_rate", "gauge", "Datagrams per second from the channel's source, over the last second.",
            [](const ChannelFigures& c) { return c.Rate; }},
        {"velmira_jitter_seconds", "gauge", "RTP interarrival jitter (RFC 3550), once the clock rate is known.",
            [](const ChannelFigures& c) { return c.JitterSeconds; }},
        {"velmira_longest_gap_seconds", "gauge", "The longest silence between two of the channel's datagrams.",
            [](const ChannelFigures& c) { return static_cast<double>(c.LongestGapNs) / 1e9; }},
        {"velmira_kernel_holds", "gauge", "1 while the kernel holds the source-specific membership, else 0.",
            [](const ChannelFigures& c) { return c.Held == true ? 1.0 : 0.0; }},
        {"velmira_receiving", "gauge", "1 while datagrams from the channel's source arrive, else 0.",
            [](const ChannelFigures& c) { return c.State == ChannelState::Receiving ? 1.0 : 0.0; }},
    };
    std::string text;
    writeFamilies(text, families, channels, labels);
    const Family<PairFigures> pairFamilies[] = {
        {"velmira_pair_datagrams_total", "counter",
            "Distinct datagrams of an ST 2022-7 pair after merging its legs by RTP sequence number.",
            [](const PairFigures& p) -> std::optional<double> { return static_cast<double>(p.Counts.Datagrams); }},
        {"velmira_pair_lost_after_merge_total", "counter",
            "Datagrams of an ST 2022-7 pair missing on both legs, past the reorder window.",
            [](const PairFigures& p) -> std::optional<double> { return static_cast<double>(p.Counts.LostAfterMerge); }},
        {"velmira_pair_skew_seconds", "gauge",
            "Mean arrival time of a sequence number on leg 2 minus on leg 1, over the last interval.",
            [](const PairFigures& p) -> std::optional<double> {
                const std::optional<double> mean = p.Skew.MeanNs();
                return mean ? std::optional<double>(*mean / 1e9) : std::nullopt;
            }},
    };
    // A run without pairs has none of their families.
    if (!pairs.empty())
        writeFamilies(text, pairFamilies, pairs, pairLabel);
    text += "# HELP velmira_build_info The running Velmira's version.\n"
            "# TYPE velmira_build_info gauge\n"
            "velmira_build_info{version=\""
        + escaped(version) + "\"} 1\n";
    return text;
}
