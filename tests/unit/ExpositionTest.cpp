// The figures for Prometheus: every family with its type, a sample per channel
// labelled as the format quotes, and no sample for a figure a channel does not have.

#include "metrics/Exposition.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Value stays text, so the tests pin the printed form itself, such as 0.0025, and not just a
// number close to it.
struct Sample {
    std::string Name;
    std::map<std::string, std::string> Labels; // unescaped
    std::string Value;
};

// A sample line read as Prometheus reads it: a label value ends at the first quote
// not escaped by a backslash; empty when the line does not parse.
std::optional<Sample> parseSample(const std::string& line)
{
    Sample sample;
    // A line with no brace gives nothing. That passes over ordinary HELP and TYPE lines, but a
    // sample written without labels would be passed over too.
    size_t at = line.find('{');
    if (at == std::string::npos)
        return std::nullopt;
    sample.Name = line.substr(0, at++);
    while (at < line.size() && line[at] != '}') {
        // The equals sign and the opening quote are looked for together, so a value that is not
        // quoted makes the whole line unreadable.
        const size_t equals = line.find("=\"", at);
        if (equals == std::string::npos)
            return std::nullopt;
        const std::string name = line.substr(at, equals - at);
        std::string value;
        size_t i = equals + 2;
        for (; i < line.size() && line[i] != '"'; ++i) {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // value: we\"ird reads back as we"ird. Only a backslash, a quote and n may follow it;
            // other escapes refuse the line.
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char next = line[++i];
                if (next != '\\' && next != '"' && next != 'n')
                    return std::nullopt;
                value += next == 'n' ? '\n' : next;
            } else if (line[i] == '\n') {
                return std::nullopt;
            } else {
                value += line[i];
            }
        }
        // The closing quote was never found. A raw line break inside a value ends up here: linesOf
        // cuts the sample in two there, and its first half has no closing quote.
        if (i >= line.size())
            return std::nullopt;
        // A label name given twice keeps its last value, so a repeated label is not noticed here.
        sample.Labels[name] = value;
        at = i + 1;
        // Either a comma or the closing brace must follow a value. A comma right before the brace
        // is accepted, as the loop then ends on the brace.
        if (at < line.size() && line[at] == ',')
            ++at;
        else if (at < line.size() && line[at] != '}')
            return std::nullopt;
    }
    // Exactly one space may stand between the brace and the value, since the check below refuses a
    // value that contains another. A timestamp after the value is refused the same way.
    if (at >= line.size() || line.substr(at, 2) != "} ")
        return std::nullopt;
    sample.Value = line.substr(at + 2);
    if (sample.Value.empty() || sample.Value.find(' ') != std::string::npos)
        return std::nullopt;
    return sample;
}

// Line ends are dropped and empty lines are kept, so a caller that expects samples has to skip the
// empty ones itself.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each counter gets a number of its own, so a family that prints a neighbour's figure fails.
// Indicators and MDI keep their defaults; the tests that need them set them on a copy.
ChannelFigures rtpChannel()
{
    ChannelFigures figures;
    figures.Channel = 1;
    figures.State = ChannelState::Receiving;
    figures.Group = "ff3e::8000:1";
    figures.Source = "2001:db8::1";
    figures.Port = 5000;
    figures.Interface = "eth0";
    figures.Payload = StreamPayload::Rtp;
    figures.Datagrams = 1000;
    figures.LostInNetwork = 5;
    figures.DroppedByHost = 2;
    figures.SocketDrops = 9;
    figures.OutOfOrder = 3;
    figures.Late = 1;
    figures.Duplicates = 4;
    figures.Restarts = 6;
    // Set in nanoseconds but exposed in seconds: 812'500'000 ns must print as 0.8125.
    figures.LongestGapNs = 812'500'000;
    figures.JitterSeconds = 0.0025;
    return figures;
}

// A sample's value by name, for channel "1"; empty when there is none.
std::optional<std::string> valueOf(const std::string& exposition, const std::string& name, const std::string& channel)
{
    // The first match wins, so a series printed twice goes unnoticed. The name is compared before
    // the label is read because at() throws on a sample without a channel label, as the pair
    // families and velmira_build_info are.
    for (const std::string& line : linesOf(exposition))
        if (const std::optional<Sample> sample = parseSample(line))
            if (sample->Name == name && sample->Labels.at("channel") == channel)
                return sample->Value;
    return std::nullopt;
}

TEST(Exposition, EveryFamilyHasItsTypeAndEveryChannelItsFigures)
{
    // The copies build on each other: bareTs loses its jitter first, then unsequenced is copied
    // from it and loses its network loss as well. Channel 3 therefore lacks both figures, channel
    // 2 only the jitter.
    ChannelFigures bareTs = rtpChannel();
    bareTs.Channel = 2;
    bareTs.Payload = StreamPayload::MpegTs;
    bareTs.JitterSeconds.reset();
    ChannelFigures unsequenced = bareTs;
    unsequenced.Channel = 3;
    unsequenced.Payload = StreamPayload::NoSequenceNumbers;
    unsequenced.LostInNetwork.reset();
    const std::string text = Exposition({rtpChannel(), bareTs, unsequenced}, {}, "0.1.0");

    // One row ties a family to its type and channel 1's value. everyChannel is checked on channel
    // 3, which lacks the two optional figures, so it is false for just those two families.
    struct Family {
        const char* name;
        const char* type;
        const char* rtp; // channel 1's value
        bool everyChannel; // else only channel 1 has one
    };
    const Family families[] = {
        {"velmira_datagrams_total", "counter", "1000", true},
        {"velmira_lost_in_network_total", "counter", "5", false},
        {"velmira_dropped_by_host_total", "counter", "2", true},
        {"velmira_socket_drops_total", "counter", "9", true},
        {"velmira_out_of_order_total", "counter", "3", true},
        {"velmira_late_total", "counter", "1", true},
        {"velmira_duplicates_total", "counter", "4", true},
        {"velmira_restarts_total", "counter", "6", true},
        {"velmira_continuity_errors_total", "counter", "0", true},
        {"velmira_jitter_seconds", "gauge", "0.0025", false},
        {"velmira_longest_gap_seconds", "gauge", "0.8125", true},
    };
    for (const Family& family : families) {
        // The line end belongs to the search, so the type must be the whole rest of the line. The
        // HELP search stops after the name, which leaves its wording free to change.
        EXPECT_NE(text.find(std::string("# TYPE ") + family.name + " " + family.type + "\n"), std::string::npos)
            << family.name;
        EXPECT_NE(text.find(std::string("# HELP ") + family.name + " "), std::string::npos) << family.name;
        EXPECT_EQ(valueOf(text, family.name, "1"), std::string(family.rtp)) << family.name;
        EXPECT_TRUE(valueOf(text, family.name, "3").has_value() == family.everyChannel) << family.name;
    }
    // Bare MPEG-TS has a loss figure and no jitter.
    EXPECT_EQ(valueOf(text, "velmira_lost_in_network_total", "2"), std::string("5"));
    EXPECT_EQ(valueOf(text, "velmira_jitter_seconds", "2"), std::nullopt);
}

// The indicators of a channel that carries MPEG-TS, one series each from 0 on, and
// its MDI once known; none of them for other payloads.
TEST(Exposition, MpegTsHasASeriesPerIndicatorAndItsMdiOnceKnown)
{
    ChannelFigures ts = rtpChannel();
    ts.Channel = 2;
    ts.Payload = StreamPayload::MpegTs;
    ts.JitterSeconds.reset();
    // Three indicators get different non-zero counts and the rest stay at zero, so the map
    // compared below shows both a swapped pair and a zero series left out.
    ts.Indicators = TsIndicators{.PatErrors = 3, .ContinuityErrors = 7, .PtsErrors = 2};
    // A delay factor is there but no loss rate, so the two MDI families must be decided
    // separately. 12.5 ms is the figure to expose and 40 ms the one that must not appear in its
    // place.
    ts.Mdi = MdiFigures{.HasDelayFactor = true, .DelayFactorMs = 12.5, .LargestDelayFactorMs = 40};
    // Copied after the indicators are set and then given an empty MDI: channel 3 has all its
    // indicator series but no MDI sample.
    ChannelFigures starting = ts;
    starting.Channel = 3;
    starting.Mdi = MdiFigures{};
    const std::string text = Exposition({rtpChannel(), ts, starting}, {}, "0.1.0");

    std::map<std::string, std::string> indicators;
    int series = 0;
    for (const std::string& line : linesOf(text))
        if (const std::optional<Sample> sample = parseSample(line);
            sample && sample->Name == "velmira_ts_errors_total") {
            ++series;
            EXPECT_NE(sample->Labels.at("channel"), "1") << line;
            EXPECT_EQ(sample->Labels.at("group"), "ff3e::8000:1") << line;
            if (sample->Labels.at("channel") == "2")
                indicators[sample->Labels.at("indicator")] = sample->Value;
        }
    // Eleven indicators for each of the channels 2 and 3 make 22. The RTP channel adds none, and a
    // series printed twice would raise the count though the map below would hide it.
    EXPECT_EQ(series, 22);
    const std::map<std::string, std::string> expected
        = {{"sync_loss", "0"}, {"sync_byte", "0"}, {"pat", "3"}, {"continuity", "7"}, {"pmt", "0"}, {"pid", "0"},
            {"transport", "0"}, {"crc", "0"}, {"pcr_repetition", "0"}, {"pcr_discontinuity", "0"}, {"pts", "2"}};
    EXPECT_EQ(indicators, expected);
    EXPECT_NE(text.find("# TYPE velmira_ts_errors_total counter\n"), std::string::npos);
    // The same 7 as the continuity indicator: for MPEG-TS this older-style total and the indicator
    // series must agree.
    EXPECT_EQ(valueOf(text, "velmira_continuity_errors_total", "2"), std::string("7"));

    EXPECT_NE(text.find("# TYPE velmira_mdi_delay_factor_seconds gauge\n"), std::string::npos);
    EXPECT_NE(text.find("# TYPE velmira_mdi_media_loss_rate gauge\n"), std::string::npos);
    EXPECT_EQ(valueOf(text, "velmira_mdi_delay_factor_seconds", "2"), std::string("0.0125")) << "the last window's";
    EXPECT_EQ(valueOf(text, "velmira_mdi_media_loss_rate", "2"), std::nullopt) << "no window ended yet";
    for (const char* channel : {"1", "3"}) {
        EXPECT_EQ(valueOf(text, "velmira_mdi_delay_factor_seconds", channel), std::nullopt) << channel;
        EXPECT_EQ(valueOf(text, "velmira_mdi_media_loss_rate", channel), std::nullopt) << channel;
    }
}

// A merged pair's figures under its own label; its skew only once there is one.
TEST(Exposition, EachPairHasItsMergedFiguresUnderItsLabel)
{
    PairFigures measured;
    measured.First = 1;
    measured.Second = 2;
    measured.Counts.Datagrams = 12000;
    measured.Counts.LostAfterMerge = 3;
    // The skew expected below is the sum over the count: 60e6 ns over 2 is 30 ms, printed as 0.03.
    // Printing the third number instead would give 0.031.
    measured.Skew = {2, 60e6, 31'000'000};
    // Nothing but the channel numbers is set. A count of zero is still a sample, while a skew with
    // nothing measured must be absent.
    PairFigures starting;
    starting.First = 3;
    starting.Second = 4;
    const std::string text = Exposition({rtpChannel()}, {measured, starting}, "0.1.0");
    for (const char* expected :
        {"# TYPE velmira_pair_datagrams_total counter\n", "# TYPE velmira_pair_lost_after_merge_total counter\n",
            "# TYPE velmira_pair_skew_seconds gauge\n", "velmira_pair_datagrams_total{pair=\"1+2\"} 12000\n",
            "velmira_pair_lost_after_merge_total{pair=\"1+2\"} 3\n", "velmira_pair_skew_seconds{pair=\"1+2\"} 0.03\n",
            "velmira_pair_datagrams_total{pair=\"3+4\"} 0\n"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    EXPECT_EQ(text.find("velmira_pair_skew_seconds{pair=\"3+4\"}"), std::string::npos);
    // Without pairs not even the HELP and TYPE lines of these families may appear, so the bare
    // prefix is searched for.
    EXPECT_EQ(Exposition({rtpChannel()}, {}, "0.1.0").find("velmira_pair_"), std::string::npos);
}

// Interface names and typed host names can hold quotes, backslashes and line
// breaks: each label value is escaped, so every sample still reads back whole.
TEST(Exposition, LabelValuesAreEscapedSoEverySampleReadsBackWhole)
{
    // The last two are the hard ones: a lone quote would end the value at once, and a backslash at
    // the end would escape the closing quote if it were not doubled.
    const char* awkward[] = {"we\"ird", "back\\slash", "two\nlines", "\"", "end\\"};
    for (const char* name : awkward) {
        ChannelFigures figures = rtpChannel();
        figures.Interface = name;
        figures.Group = std::string("g") + name;
        // The name goes into the version too, so the build sample needs the same escaping as the
        // channel labels.
        const std::string text = Exposition({figures}, {}, std::string("v") + name);
        int samples = 0;
        for (const std::string& line : linesOf(text)) {
            if (line.empty() || line[0] == '#')
                continue;
            const std::optional<Sample> sample = parseSample(line);
            ASSERT_TRUE(sample.has_value()) << "unreadable: " << line;
            ++samples;
            // This sample has a version in place of the channel labels, and at() would throw on
            // those below.
            if (sample->Name == "velmira_build_info") {
                EXPECT_EQ(sample->Labels.at("version"), std::string("v") + name);
                continue;
            }
            EXPECT_EQ(sample->Labels.at("interface"), name) << line;
            EXPECT_EQ(sample->Labels.at("group"), std::string("g") + name) << line;
            EXPECT_EQ(sample->Labels.at("source"), "2001:db8::1") << line;
        }
        // The count includes the build sample. It also catches a sample lost in the loop, since a
        // line cut so that its rest is empty or starts with # would simply be skipped.
        EXPECT_EQ(samples, 16) << "every family has its sample";
    }
}

// Linux lets an interface name hold any byte, and the format is UTF-8 throughout:
// each byte that is not UTF-8 is shown as U+FFFD, and UTF-8 stays as it is.
TEST(Exposition, LabelValuesAreUtf8WhateverBytesANameHolds)
{
    // The replacement goes byte by byte, not once per broken sequence: the two bytes e2 82 become
    // two U+FFFD and the three bytes of a surrogate become three. In c3 followed by a bracket only
    // c3 is replaced, and the bracket stays.
    const struct {
        std::string Name;
        std::string Shown;
    } names[] = {
        {"v\xff", "v\xef\xbf\xbd"}, {"\xc3(", "\xef\xbf\xbd("}, // a lead byte without its continuation
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"}, // an overlong "/"
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // a surrogate
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // past U+10FFFF
        {"eth\xe2\x82\xac\xf0\x9f\x93\xa1", "eth\xe2\x82\xac\xf0\x9f\x93\xa1"}, // "eth€📡"
        {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"}, // cut short at the end
    };
    for (const auto& [name, shown] : names) {
        ChannelFigures figures = rtpChannel();
        figures.Interface = name;
        const std::string text = Exposition({figures}, {}, "0.1.0");
        // Both quotes are part of the search, so no byte may be left before or after the shown
        // name.
        EXPECT_NE(text.find("interface=\"" + shown + "\""), std::string::npos) << shown;
        // For a name that is valid UTF-8 both texts are equal, and the raw bytes have to be there;
        // only a changed name must have vanished.
        if (name != shown) {
            EXPECT_EQ(text.find(name), std::string::npos) << shown;
        }
    }
}

} // namespace
