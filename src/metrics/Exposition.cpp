/*
 * Builds the whole metrics text in one string. Exposition lists the families in tables of name,
 * type, help and value function, and writeFamilies turns each table into heads and samples,
 * leaving out a sample whose function gives no value. MPEG-TS errors have a writer of their own
 * because that family has several samples per channel, told apart by one more label. Group,
 * source, interface and version pass through escaped before they are quoted.
 */
#include "Exposition.h"

#include <charconv>
#include <functional>
#include <optional>
#include <string_view>

namespace {

// How many bytes the UTF-8 sequence at the start of text takes; 0 when it is not
// one (a stray or missing continuation byte, an overlong form, a surrogate, or
// past U+10FFFF).
size_t utf8Length(std::string_view text)
{
    // The cast matters where char is signed: 0xc3 would otherwise compare as a negative number.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // text must not be empty; the loop in escaped sees to that.
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80; // the second byte's range, narrowed against overlongs and surrogates
    unsigned char high = 0xbf;
    // 0x80 to 0xbf only continue a sequence, and 0xc0 and 0xc1 could only start overlong forms, so
    // these leads end at the return 0 below.
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // After 0xe0, a second byte below 0xa0 would spell a character that fits in two bytes.
        low = lead == 0xe0 ? 0xa0 : 0x80;
        // After 0xed, a second byte above 0x9f would make a surrogate: ed 9f bf is U+D7FF and
        // passes, ed a0 80 would be U+D800 and is refused.
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        // After 0xf0, anything below 0x90 would be overlong.
        low = lead == 0xf0 ? 0x90 : 0x80;
        // f4 8f bf bf is U+10FFFF, the last code point; f4 90 80 80 would be U+110000.
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else
        return 0;
    // The size is tested first so that byte(1) is not read past the end; length is at least 2
    // here.
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    // Only the second byte has a narrowed range; the third and fourth take any continuation byte.
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xbf)
            return 0;
    return length;
}

// A label value as the format quotes it. The format is UTF-8 and Linux lets an
// interface name hold any byte, so each byte that is not UTF-8 becomes U+FFFD.
std::string escaped(const std::string& value)
{
    std::string text;
    for (size_t at = 0; at < value.size();) {
        const char c = value[at];
        const size_t length = utf8Length(std::string_view(value).substr(at));
        // Only one byte is passed over, so what follows is judged afresh: the bytes e2 82 41 give
        // two replacement characters and then "A".
        if (length == 0) {
            text += "\xef\xbf\xbd";
            ++at;
            continue;
        }
        // The backslash goes in front and the character itself is appended below, so a"b becomes
        // a\"b. A line end is replaced altogether, since a raw one would cut the sample in two.
        if (c == '\\' || c == '"')
            text += '\\';
        if (c == '\n')
            text += "\\n";
        else
            text.append(value, at, length);
        at += length;
    }
    return text;
}

// The channel's labels, without the braces, so that a family can add its own.
std::string channelLabels(const ChannelFigures& channel)
{
    // An unset port still gets its label, with an empty value, so the label names are the same for
    // each channel.
    return "channel=\"" + std::to_string(channel.Channel) + "\",group=\"" + escaped(channel.Group) + "\",source=\""
        + escaped(channel.Source) + "\",port=\"" + (channel.Port ? std::to_string(*channel.Port) : std::string())
        + "\",interface=\"" + escaped(channel.Interface) + "\"";
}

std::string labels(const ChannelFigures& channel)
{
    // Appended rather than "{" + labels + "}", which GCC 12 at -O3 misreads as an overlapping copy.
    std::string text = "{";
    text += channelLabels(channel);
    text += '}';
    return text;
}

std::string number(double value)
{
    char text[64];
    // Without a format argument, to_chars writes the shortest text that reads back as the same
    // double, whatever the locale: 0.5 stays "0.5", while 100000 becomes "1e+05". It writes no
    // terminating zero, so the returned end gives the length.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

std::string pairLabel(const PairFigures& pair)
{
    // Legs 3 and 4 give {pair="3+4"}; digits need no escaping.
    return "{pair=\"" + std::to_string(pair.First) + "+" + std::to_string(pair.Second) + "\"}";
}

// One metric family over the figures of one kind: channels or pairs.
template <class Figures> struct Family {
    const char* Name;
    const char* Type;
    const char* Help;
    // An empty result leaves the sample out, which tells a reader something other than a 0.
    std::function<std::optional<double>(const Figures&)> Value;
};

void writeHead(std::string& text, const char* name, const char* type, const char* help)
{
    text += std::string("# HELP ") + name + " " + help + "\n";
    text += std::string("# TYPE ") + name + " " + type + "\n";
}

// Each family's HELP and TYPE, then a sample for each of the figures that has a value.
template <class Figures, size_t Count, class Labels>
void writeFamilies(std::string& text, const Family<Figures> (&families)[Count], const std::vector<Figures>& all,
    const Labels& labelsOf)
{
    // Families are the outer loop because the format wants all lines of one metric together under
    // its head. The head is written even when no sample follows it.
    for (const Family<Figures>& family : families) {
        writeHead(text, family.Name, family.Type, family.Help);
        for (const Figures& figures : all)
            if (const std::optional<double> value = family.Value(figures))
                text += family.Name + labelsOf(figures) + " " + number(*value) + "\n";
    }
}

// The TR 101 290 indicators under their label values, in the order it lists them.
struct Indicator {
    const char* Label;
    // A pointer to member, so that one loop can read a different counter for each row of the
    // table.
    uint64_t TsIndicators::*Count;
};
constexpr Indicator indicators[] = {
    {"sync_loss", &TsIndicators::SyncLosses},
    {"sync_byte", &TsIndicators::SyncByteErrors},
    {"pat", &TsIndicators::PatErrors},
    {"continuity", &TsIndicators::ContinuityErrors},
    {"pmt", &TsIndicators::PmtErrors},
    {"pid", &TsIndicators::PidErrors},
    {"transport", &TsIndicators::TransportErrors},
    {"crc", &TsIndicators::CrcErrors},
    {"pcr_repetition", &TsIndicators::PcrRepetitionErrors},
    {"pcr_discontinuity", &TsIndicators::PcrDiscontinuityErrors},
    {"pts", &TsIndicators::PtsErrors},
};

// One family, a sample per indicator of each channel that carries MPEG-TS, every
// one from 0 on, so that increase() sees the first error.
void writeTsErrors(std::string& text, const std::vector<ChannelFigures>& channels)
{
    const char* name = "velmira_ts_errors_total";
    writeHead(text, name, "counter",
        "MPEG-TS errors by ETSI TR 101 290 indicator since Join; continuity includes those lost datagrams explain.");
    for (const ChannelFigures& channel : channels) {
        // A channel without Indicators gets no sample here at all, not a row of zeros.
        if (!channel.Indicators)
            continue;
        for (const Indicator& indicator : indicators)
            text += std::string(name) + "{" + channelLabels(channel) + ",indicator=\"" + indicator.Label + "\"} "
                + number(static_cast<double>((*channel.Indicators).*indicator.Count)) + "\n";
    }
}

} // namespace

std::string Exposition(
    const std::vector<ChannelFigures>& channels, const std::vector<PairFigures>& pairs, const std::string& version)
{
    // Makes the value function for a plain counter. The inner lambda captures the member pointer
    // by value, so it stays valid after count returns. A double holds whole numbers exactly up to
    // 2^53; larger counts are rounded.
    const auto count = [](uint64_t ChannelFigures::*figure) {
        return [figure](const ChannelFigures& c) -> std::optional<double> { return static_cast<double>(c.*figure); };
    };
    // The order of the rows is the order of the families in the text.
    const Family<ChannelFigures> families[] = {
        {"velmira_datagrams_total", "counter", "Datagrams received from the channel's source.",
            count(&ChannelFigures::Datagrams)},
        {"velmira_lost_in_network_total", "counter",
            "Lost before this host, from the payload's sequence numbers (RTP datagrams; MPEG-TS packets, a lower "
            "bound without RTP); counted once past the reorder window, never taken back.",
            [](const ChannelFigures& c) -> std::optional<double> {
                // Without a figure for the loss there is no sample, since a 0 would claim that
                // nothing was lost.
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
            [](const ChannelFigures& c) -> std::optional<double> {
                // Unlike velmira_ts_errors_total, this family gives 0 for a channel without
                // Indicators, so each channel has a sample.
                return c.Indicators ? static_cast<double>(c.Indicators->ContinuityErrors) : 0.0;
            }},
        {"velmira_rate", "gauge", "Datagrams per second from the channel's source, over the last second.",
            [](const ChannelFigures& c) { return c.Rate; }},
        {"velmira_jitter_seconds", "gauge", "RTP interarrival jitter (RFC 3550), once the clock rate is known.",
            [](const ChannelFigures& c) { return c.JitterSeconds; }},
        {"velmira_mdi_delay_factor_seconds", "gauge",
            "MPEG-TS Media Delivery Index delay factor (RFC 4445) of the last whole one-second window, once known.",
            [](const ChannelFigures& c) -> std::optional<double> {
                // Both tests are needed: Mdi can be present while its delay factor is not known
                // yet. The loss rate below has a flag of its own, so either figure can appear
                // without the other.
                if (!c.Mdi || !c.Mdi->HasDelayFactor)
                    return std::nullopt;
                return c.Mdi->DelayFactorMs / 1000;
            }},
        {"velmira_mdi_media_loss_rate", "gauge",
            "MPEG-TS Media Delivery Index media loss rate (RFC 4445): TS packets lost or out of order per second in "
            "the last whole one-second window, once known.",
            [](const ChannelFigures& c) -> std::optional<double> {
                if (!c.Mdi || !c.Mdi->HasLossRate)
                    return std::nullopt;
                return c.Mdi->MediaLossRate;
            }},
        {"velmira_longest_gap_seconds", "gauge", "The longest silence between two of the channel's datagrams.",
            [](const ChannelFigures& c) { return static_cast<double>(c.LongestGapNs) / 1e9; }},
        {"velmira_kernel_holds", "gauge", "1 while the kernel holds the source-specific membership, else 0.",
            [](const ChannelFigures& c) { return c.Held == true ? 1.0 : 0.0; }},
        {"velmira_receiving", "gauge", "1 while datagrams from the channel's source arrive, else 0.",
            [](const ChannelFigures& c) { return c.State == ChannelState::Receiving ? 1.0 : 0.0; }},
    };
    std::string text;
    writeFamilies(text, families, channels, labels);
    writeTsErrors(text, channels);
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
                // A mean of 2500000 ns is written as 0.0025. By the order of the subtraction, a
                // positive value means that leg 2 comes later.
                const std::optional<double> mean = p.Skew.MeanNs();
                return mean ? std::optional<double>(*mean / 1e9) : std::nullopt;
            }},
    };
    // A run without pairs has none of their families.
    if (!pairs.empty())
        writeFamilies(text, pairFamilies, pairs, pairLabel);
    // The sample is a constant 1 and the version travels in the label. The closing line feed has
    // to stay, because the format requires the last line to end with one.
    text += "# HELP velmira_build_info The running Velmira's version.\n"
            "# TYPE velmira_build_info gauge\n"
            "velmira_build_info{version=\""
        + escaped(version) + "\"} 1\n";
    return text;
}
