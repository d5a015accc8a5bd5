// The channels a run is given: --channel texts, session descriptions and the
// options around them, each read or refused with the line a person needs.

#include "engine/ChannelRequest.h"
#include "headless/ChannelList.h"
#include "headless/InterfaceRoutes.h"
#include "headless/SessionDescription.h"
#include "program/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

namespace {

// Stands in for the system's interface lookup, so the tests do not depend on the machine's
// interfaces. The two indexes differ, which shows which name was resolved. It knows no digits: a
// channel text ending in ",3" can only give index 3 if the reader takes numbers itself, while "-1"
// ends up here as an unknown name.
std::optional<int> fakeInterfaces(const std::string& name)
{
    if (name == "eth0")
        return 2;
    if (name == "veth-probe")
        return 7;
    return std::nullopt;
}

// A case expects either a request or a refusal: a problem that is not empty is compared word for
// word, and `read` is then ignored.
struct ChannelCase {
    const char* what;
    const char* text;
    ChannelRequest read; // when problem is empty
    std::string problem;
};

// The numbers in an expected request are the interface index and the number of the paired channel,
// 0 for none. Ports are tried on both sides of the limit, 65535 and 65536, and with twenty digits,
// more than 64 bits hold, which must get the same range message rather than wrap round. Port 0
// lies within the range named here, unlike in a session description. The service name "rtp" passes
// unresolved. The overlong interface name has 17 characters, where Linux allows 15.
const ChannelCase channelCases[] = {
    {"four fields, numeric interface", "ff3e::8000:1,5004,2001:db8::2,3", {"ff3e::8000:1", "5004", "2001:db8::2", 3, 0},
        ""},
    {"interface by name", "ff3e::1,5004,2001:db8::2,eth0", {"ff3e::1", "5004", "2001:db8::2", 2, 0}, ""},
    {"interface 0 lets the kernel pick", "ff3e::1,5004,2001:db8::2,0", {"ff3e::1", "5004", "2001:db8::2", 0, 0}, ""},
    {"host names pass on to the worker", "group.example,rtp,source.example,1",
        {"group.example", "rtp", "source.example", 1, 0}, ""},
    {"three fields", "ff3e::1,5004,2001:db8::2", {},
        "channel 'ff3e::1,5004,2001:db8::2' is not GROUP,PORT,SOURCE,IFID"},
    {"five fields", "ff3e::1,5004,2001:db8::2,1,1", {},
        "channel 'ff3e::1,5004,2001:db8::2,1,1' is not GROUP,PORT,SOURCE,IFID"},
    {"empty", "", {}, "channel '' is not GROUP,PORT,SOURCE,IFID"},
    {"empty source", "ff3e::1,5004,,1", {}, "channel 'ff3e::1,5004,,1' has no source"},
    {"the highest port", "ff3e::1,65535,2001:db8::2,1", {"ff3e::1", "65535", "2001:db8::2", 1, 0}, ""},
    {"a port past the highest", "ff3e::1,65536,2001:db8::2,1", {},
        "channel 'ff3e::1,65536,2001:db8::2,1' has port 65536, not from 0 to 65535"},
    {"a negative port", "ff3e::1,-1,2001:db8::2,1", {},
        "channel 'ff3e::1,-1,2001:db8::2,1' has port -1, not from 0 to 65535"},
    {"a port past any integer", "ff3e::1,99999999999999999999,2001:db8::2,1", {},
        "channel 'ff3e::1,99999999999999999999,2001:db8::2,1' has port 99999999999999999999, not from 0 to 65535"},
    {"empty port", "ff3e::1,,2001:db8::2,1", {}, "channel 'ff3e::1,,2001:db8::2,1' has no port"},
    {"empty interface", "ff3e::1,5004,2001:db8::2,", {}, "channel 'ff3e::1,5004,2001:db8::2,' has no interface"},
    {"unknown interface", "ff3e::1,5004,2001:db8::2,wlan9", {},
        "channel 'ff3e::1,5004,2001:db8::2,wlan9': no interface is named 'wlan9'"},
    {"negative interface", "ff3e::1,5004,2001:db8::2,-1", {},
        "channel 'ff3e::1,5004,2001:db8::2,-1': no interface is named '-1'"},
    {"interface name too long for the kernel", "ff3e::1,5004,2001:db8::2,abcdefghijklmnopq", {},
        "channel 'ff3e::1,5004,2001:db8::2,abcdefghijklmnopq': no interface is named 'abcdefghijklmnopq'"},
};

TEST(ChannelOption, ReadsEachCaseOrNamesWhatIsWrong)
{
    for (const ChannelCase& one : channelCases) {
        SCOPED_TRACE(one.what);
        const auto read = ReadChannelOption(one.text, fakeInterfaces);
        if (one.problem.empty()) {
            // The streamed std::get is evaluated only when the assertion fails, which is when the
            // variant does hold the string; run unconditionally, it would throw on success.
            ASSERT_TRUE(std::holds_alternative<ChannelRequest>(read)) << std::get<std::string>(read);
            EXPECT_EQ(std::get<ChannelRequest>(read), one.read);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(read));
            EXPECT_EQ(std::get<std::string>(read), one.problem);
        }
    }
}

// An ST 2022-7 pair as broadcasters write it: session-level connection, a source
// filter per section, a DUP group over the two mids.
const char* const dupPair = "v=0\r\n"
                            "o=- 1 1 IN IP6 2001:db8::10\r\n"
                            "s=pair\r\n"
                            "t=0 0\r\n"
                            "a=group:DUP primary secondary\r\n"
                            "m=video 5004 RTP/AVP 96\r\n"
                            "c=IN IP6 ff3e::8000:1/127\r\n"
                            "a=source-filter: incl IN IP6 ff3e::8000:1 2001:db8::2\r\n"
                            "a=mid:primary\r\n"
                            "m=video 5006 RTP/AVP 96\r\n"
                            "c=IN IP6 ff3e::8000:2/127\r\n"
                            "a=source-filter: incl IN IP6 ff3e::8000:2 2001:db8::3\r\n"
                            "a=mid:secondary\r\n";

// The text is a std::string because cases are put together from a common head. As with the channel
// cases, `read` counts only while `problem` is empty.
struct SessionCase {
    const char* what;
    std::string text;
    std::vector<ChannelRequest> read; // when problem is empty
    std::string problem;
};

const std::string head = "v=0\no=- 1 1 IN IP6 2001:db8::10\ns=probe\nt=0 0\n";

// The 4 in each expected channel is the interface index the test passes in. In the DUP pair the
// two numbers after it are the partner, counted from 1, and the leg: the first channel has 2 and
// 1, the second 1 and 2. Sources are compared as addresses, not as text, so 2001:db8:0::2 beside
// 2001:db8::2 is one source, while ::2 beside ::3 is refused as two. An exclusion filter counts as
// giving no source. Suffixes are dropped: "ff3e::1/127/2" gives the group ff3e::1 and "5006/2" the
// port 5006, as one channel.
const SessionCase sessionCases[] = {
    {"one section, filter at media level, TTL stripped",
        head + "m=video 5004 RTP/AVP 96\nc=IN IP6 ff3e::1/127\na=source-filter: incl IN IP6 ff3e::1 2001:db8::2\n",
        {{"ff3e::1", "5004", "2001:db8::2", 4, 0}}, ""},
    {"blank lines at the end of the file",
        head
            + "m=video 5004 RTP/AVP 96\nc=IN IP6 ff3e::1/127\na=source-filter: incl IN IP6 ff3e::1 2001:db8::2\n\r\n\n",
        {{"ff3e::1", "5004", "2001:db8::2", 4, 0}}, ""},
    {"filter at session level, group from c= by *",
        head + "c=IN IP6 ff3e::1/127/2\na=source-filter: incl IN IP6 * 2001:db8::2\nm=audio 5006/2 RTP/AVP 97\n",
        {{"ff3e::1", "5006", "2001:db8::2", 4, 0}}, ""},
    {"a section's own filter before the session's",
        head
            + "a=source-filter: incl IN IP6 * 2001:db8::9\nc=IN IP6 ff3e::1\nm=video 5004 RTP/AVP 96\n"
              "a=source-filter: incl IN IP6 ff3e::1 2001:db8::2\n",
        {{"ff3e::1", "5004", "2001:db8::2", 4, 0}}, ""},
    {"DUP pair", dupPair,
        {{"ff3e::8000:1", "5004", "2001:db8::2", 4, 2, 1}, {"ff3e::8000:2", "5006", "2001:db8::3", 4, 1, 2}}, ""},
    {"no source", head + "m=video 5004 RTP/AVP 96\nc=IN IP6 ff3e::1/127\n", {},
        "media section 1 (line 5, m=video 5004 RTP/AVP 96) gives no source (a=source-filter: incl IN IP6 <group> "
        "<source>); Velmira joins source-specific channels only"},
    {"no source in the second section",
        head
            + "m=video 5004 RTP/AVP 96\nc=IN IP6 ff3e::1\na=source-filter: incl IN IP6 ff3e::1 2001:db8::2\n"
              "m=audio 5006 RTP/AVP 97\nc=IN IP6 ff3e::2\n",
        {},
        "media section 2 (line 8, m=audio 5006 RTP/AVP 97) gives no source (a=source-filter: incl IN IP6 <group> "
        "<source>); Velmira joins source-specific channels only"},
    {"exclusion only", head + "m=video 5004 RTP/AVP 96\nc=IN IP6 ff3e::1\na=source-filter: excl IN IP6 * 2001:db8::2\n",
        {},
        "media section 1 (line 5, m=video 5004 RTP/AVP 96) gives no source (a=source-filter: incl IN IP6 <group> "
        "<source>); Velmira joins source-specific channels only"},
    {"two sources",
        head
            + "m=video 5004 RTP/AVP 96\nc=IN IP6 ff3e::1\na=source-filter: incl IN IP6 ff3e::1 2001:db8::2 "
              "2001:db8::3\n",
        {}, "media section 1 (line 5, m=video 5004 RTP/AVP 96) gives 2 sources; Velmira joins one source per channel"},
    {"two source filters of different sources",
        head
            + "m=video 5004 RTP/AVP 96\nc=IN IP6 ff3e::1\na=source-filter: incl IN IP6 ff3e::1 2001:db8::2\n"
              "a=source-filter: incl IN IP6 * 2001:db8::3\n",
        {},
        "media section 1 (line 5, m=video 5004 RTP/AVP 96) gives 2 sources in the a=source-filter lines that apply "
        "to it; Velmira joins one source per channel"},
    {"two session filters of different sources",
        head
            + "c=IN IP6 ff3e::1\na=source-filter: incl IN IP6 * 2001:db8::2\na=source-filter: incl IN IP6 * "
              "2001:db8::3\nm=video 5004 RTP/AVP 96\n",
        {},
        "media section 1 (line 8, m=video 5004 RTP/AVP 96) gives 2 sources in the a=source-filter lines that apply "
        "to it; Velmira joins one source per channel"},
    {"the same source filter twice",
        head
            + "m=video 5004 RTP/AVP 96\nc=IN IP6 ff3e::1\na=source-filter: incl IN IP6 ff3e::1 2001:db8::2\n"
              "a=source-filter: incl IN IP6 * 2001:db8:0::2\n",
        {{"ff3e::1", "5004", "2001:db8::2", 4, 0}}, ""},
    {"IPv4 session", head + "c=IN IP4 232.1.1.1/64\nm=video 5004 RTP/AVP 96\n", {},
        "line 5: an IPv4 connection (c=IN IP4): Velmira joins IPv6 source-specific channels only"},
    {"IPv4 source filter", head + "m=video 5004 RTP/AVP 96\na=source-filter: incl IN IP4 232.1.1.1 10.0.0.1\n", {},
        "line 6: an IPv4 source filter (IN IP4): Velmira joins IPv6 source-specific channels only"},
    {"garbage line", head + "this is not sdp\n", {}, "line 5: not of the form <letter>=<value>"},
    {"upper-case type", head + "M=video 5004 RTP/AVP 96\n", {}, "line 5: not of the form <letter>=<value>"},
    {"no v= first", "o=- 1 1 IN IP6 ::1\n", {}, "line 1: a session description begins with v=0"},
    {"binary", std::string("v=0\n\x01\x02\x03", 7), {}, "line 2: not of the form <letter>=<value>"},
    {"empty", "", {}, "empty, not a session description"},
    {"no media", head, {}, "no media section (m=), so no channel"},
    {"port out of range", head + "m=video 70000 RTP/AVP 96\n", {},
        "line 5: m= port '70000' is not a port from 1 to 65535"},
    {"bad group", head + "m=video 5004 RTP/AVP 96\na=source-filter: incl IN IP6 ff3e::zz 2001:db8::2\n", {},
        "line 6: a=source-filter group 'ff3e::zz' is not an IPv6 address"},
    {"DUP naming an unknown mid",
        head
            + "a=group:DUP a b\nm=video 5004 RTP/AVP 96\na=mid:a\n"
              "a=source-filter: incl IN IP6 ff3e::1 2001:db8::2\n",
        {}, "a=group:DUP names 'b', which no a=mid line gives"},
};

TEST(SessionDescription, ReadsEachCaseOrNamesWhatIsWrongAndWhere)
{
    for (const SessionCase& one : sessionCases) {
        SCOPED_TRACE(one.what);
        // Every channel read gets this 4 as its interface, since the description itself names
        // none.
        auto read = ReadSessionDescription(one.text, 4);
        if (one.problem.empty()) {
            ASSERT_TRUE(std::holds_alternative<std::vector<ChannelRequest>>(read)) << std::get<std::string>(read);
            // Each channel names its section for the lines about it; the rest is compared whole.
            for (ChannelRequest& channel : std::get<std::vector<ChannelRequest>>(read)) {
                EXPECT_TRUE(channel.Section.starts_with("media section ")) << channel.Section;
                // Cleared after its check because the expected channels leave it empty, and the
                // comparison below covers whole requests.
                channel.Section.clear();
            }
            EXPECT_EQ(std::get<std::vector<ChannelRequest>>(read), one.read);
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(read));
            EXPECT_EQ(std::get<std::string>(read), one.problem);
        }
    }
}

// Which interface each channel of a session description gets from --interface.
TEST(SessionInterfaces, OneForAllTwoForTheLegsOrTheRouteToEachSource)
{
    // GatherChannels takes a path, so the description has to be a real file.
    const std::string path = testing::TempDir() + "velmira-legs.sdp";
    {
        // The inner block closes the stream, and so flushes it, before the file is read.
        std::ofstream file(path);
        // The third section belongs to no group, so one file yields a leg 1, a leg 2 and a lone
        // channel.
        file << dupPair << "m=audio 5008 RTP/AVP 97\r\nc=IN IP6 ff3e::8000:3\r\n"
             << "a=source-filter: incl IN IP6 ff3e::8000:3 2001:db8::4\r\n";
    }
    // The interface text is what --interface would carry, empty for not given. With a problem set,
    // the indexes and byRoute are not looked at.
    struct Case {
        const char* interface;
        std::vector<int> indexes; // of the leg 1, leg 2 and lone channel
        bool byRoute;
        std::string problem;
    };
    // One interface serves all three channels. Of two, the second goes to leg 2 alone, and the
    // lone channel takes the first: "eth0,veth-probe" gives 2, 7, 2. Index 0 comes about in two
    // ways that byRoute tells apart: without --interface the route is still to decide, while the 0
    // in "5,0" was asked for and stays.
    const Case cases[] = {
        {"", {0, 0, 0}, true, ""},
        {"eth0", {2, 2, 2}, false, ""},
        {"eth0,veth-probe", {2, 7, 2}, false, ""},
        {"5,0", {5, 0, 5}, false, ""},
        {"eth0,wlan9", {}, false, "--interface: no interface is named 'wlan9'"},
        {",eth0", {}, false, "--interface: an empty interface"},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.interface);
        // The --channel text has its own interface, 3, which none of the cases uses, so a session
        // interface spilling over to it would show.
        const auto gathered = GatherChannels({"ff3e::9,5010,2001:db8::9,3"}, path, one.interface, fakeInterfaces);
        if (!one.problem.empty()) {
            ASSERT_TRUE(std::holds_alternative<std::string>(gathered));
            EXPECT_EQ(std::get<std::string>(gathered), one.problem);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::vector<ChannelRequest>>(gathered)) << std::get<std::string>(gathered);
        const auto& channels = std::get<std::vector<ChannelRequest>>(gathered);
        // The --channel comes first, then the three sections in file order. The pair's legs are
        // thus channels 2 and 3, and leg 1 names 3 as its partner; read from the description
        // alone, the same leg names 2.
        ASSERT_EQ(channels.size(), 4u);
        // The --channel keeps its own interface and is never routed.
        EXPECT_EQ(channels[0].InterfaceIndex, 3);
        EXPECT_FALSE(channels[0].InterfaceByRoute);
        // Pairs are numbered among all channels.
        EXPECT_EQ(channels[1].PairedWith, 3);
        EXPECT_EQ(channels[1].Leg, 1);
        // Skips the --channel at position 0, so leg 0 looks at channels[1], the pair's first leg.
        for (size_t leg = 0; leg < 3; ++leg) {
            EXPECT_EQ(channels[leg + 1].InterfaceIndex, one.indexes[leg]);
            EXPECT_EQ(channels[leg + 1].InterfaceByRoute, one.byRoute);
        }
    }
    std::remove(path.c_str());
}

// The route's interface, or a line naming the section whose source has none; a
// source given by name is left to the kernel.
TEST(SessionInterfaces, ThePickByRouteNamesTheSectionWithoutOne)
{
    // All three start with index 0 and the last field, InterfaceByRoute, set: the state in which a
    // channel waits for its interface. They differ in their source: one with a route, one given by
    // host name, one without a route.
    ChannelRequest routed{"ff3e::1", "5004", "2001:db8:1::2", 0, 0, 0, "media section 1 (line 5, m=video)", true};
    ChannelRequest named{"ff3e::2", "5004", "source.example", 0, 0, 0, "media section 2 (line 8, m=video)", true};
    ChannelRequest unrouted{"ff3e::3", "5004", "2001:db8:9::2", 0, 0, 0, "media section 3 (line 11, m=video)", true};
    // Takes the place of the kernel's routing table. Byte 5 is the low half of the address's third
    // group: 1 for 2001:db8:1::2, which gets interface 6, and 9 for 2001:db8:9::2, which gets the
    // error text.
    const RouteLookup route = [](const in6_addr& to) -> std::variant<int, std::string> {
        if (to.s6_addr[5] == 1)
            return 6;
        return std::string("Network is unreachable");
    };
    std::vector<ChannelRequest> channels{routed, named};
    // An empty string means that no channel failed, and the picks are written into the vector
    // itself.
    EXPECT_EQ(PickInterfacesByRoute(channels, route), "");
    EXPECT_EQ(channels[0].InterfaceIndex, 6);
    EXPECT_TRUE(channels[0].InterfaceByRoute);
    // A host name has no address to look up yet, so the index stays 0. The flag is cleared as
    // well, since no route chose this interface, whereas the routed channel above keeps its flag.
    EXPECT_EQ(channels[1].InterfaceIndex, 0);
    EXPECT_FALSE(channels[1].InterfaceByRoute);

    // The channel with a route stands first, so the message has to come from the one that failed
    // and not simply from the head of the list. It joins the section, the source and the lookup's
    // own error text.
    channels = {routed, unrouted};
    EXPECT_EQ(PickInterfacesByRoute(channels, route),
        "media section 3 (line 11, m=video): no route to the source 2001:db8:9::2: Network is unreachable");
}

// The arguments leave out the program's name, which the test puts in front.
struct LineCase {
    const char* what;
    std::vector<const char*> arguments;
    std::string problem; // empty: a run
};

// Only the command line is judged here. No pair.sdp is written and no interfaces "red" and "blue"
// are set up, yet those lines must count as runs, as must the bare channel text "a,1,b,1" wherever
// nothing else is wrong. Numbers have to be read to their end, so "1s" is refused rather than
// taken as 1. An interval has an upper limit but a duration has none: 4294967.5 seconds are
// 4294967500 milliseconds, more than an unsigned 32-bit count holds (4294967295), and still
// accepted.
const LineCase lineCases[] = {
    {"window with channels", {"-c", "ff3e::1,5004,2001:db8::2,1", "--channel=ff3e::2,5006,2001:db8::2,1"}, ""},
    {"headless with every option",
        {"--headless", "--channel", "ff3e::1,5004,2001:db8::2,1", "--json", "--interval", "0.5", "--duration", "10",
            "--max-loss", "0.1", "--fail-on-errors", "--metrics", "9464"},
        ""},
    {"headless from a session", {"--headless", "--sdp", "pair.sdp", "--interface", "eth0"}, ""},
    {"a pair's legs on two interfaces", {"--headless", "--sdp", "pair.sdp", "--interface", "red,blue"}, ""},
    {"metrics with the window", {"--metrics", "[::1]:9464"}, ""},
    {"headless without a channel", {"--headless", "--json"},
        "--headless needs a channel: --channel GROUP,PORT,SOURCE,IFID or --sdp FILE"},
    {"json without headless", {"--json", "-c", "a,1,b,1"}, "option '--json' is for --headless runs"},
    {"duration without headless", {"--duration", "5"}, "option '--duration' is for --headless runs"},
    {"fail on errors without headless", {"-c", "a,1,b,1", "--fail-on-errors"},
        "option '--fail-on-errors' is for --headless runs"},
    {"interface without a session", {"--headless", "-c", "a,1,b,1", "--interface", "eth0"},
        "option '--interface' is for the channels of --sdp"},
    {"channel without its value", {"--headless", "--channel"}, "option '--channel' needs a value"},
    {"interval zero", {"--headless", "-c", "a,1,b,1", "--interval", "0"},
        "--interval '0' is not a number of seconds from 0.1 to 86400"},
    {"interval not a number", {"--headless", "-c", "a,1,b,1", "--interval", "1s"},
        "--interval '1s' is not a number of seconds from 0.1 to 86400"},
    {"duration past a timer's range", {"--headless", "-c", "a,1,b,1", "--duration", "4294967.5"}, ""},
    {"negative duration", {"--headless", "-c", "a,1,b,1", "--duration", "-1"},
        "--duration '-1' is not a number of seconds of at least 0.1"},
    {"loss beyond 100", {"--headless", "-c", "a,1,b,1", "--max-loss", "101"},
        "--max-loss '101' is not a percentage from 0 to 100"},
    {"two session files", {"--sdp", "a.sdp", "--sdp", "b.sdp"}, "option '--sdp' is given twice"},
};

TEST(CommandLine, ReadsEachRunOrNamesWhatIsWrong)
{
    for (const LineCase& one : lineCases) {
        SCOPED_TRACE(one.what);
        // ReadCommandLine takes arguments the way main gets them, as char* with the program's name
        // first, hence the casts. The pointers lead to string literals, which outlive the call.
        std::vector<char*> argv{const_cast<char*>("velmira")};
        for (const char* argument : one.arguments)
            argv.push_back(const_cast<char*>(argument));
        const CommandLine line = ReadCommandLine(static_cast<int>(argv.size()), argv.data());
        if (one.problem.empty()) {
            // Only the verdict is checked for a good line; the test below compares the values. On
            // failure the problem text is printed, which says what was refused.
            EXPECT_EQ(line.Asked, CommandLine::Request::Run) << line.Problem;
        } else {
            EXPECT_EQ(line.Asked, CommandLine::Request::Invalid);
            EXPECT_EQ(line.Problem, one.problem);
        }
    }
}

TEST(CommandLine, KeepsEveryValueGiven)
{
    // Covers the ways a value can be written: after a short option, after a long one, and joined
    // to it by an equals sign. A channel is given twice, which adds to the list, whereas a second
    // --sdp is refused in the table above.
    const char* arguments[] = {"velmira", "--headless", "-c", "ff3e::1,5004,2001:db8::2,1", "--channel",
        "ff3e::2,5006,2001:db8::2,eth0", "--sdp=pair.sdp", "--interface", "eth0", "--json", "--interval", "2.5",
        "--duration", "30", "--max-loss", "0.5", "--fail-on-errors", "--metrics", "0.0.0.0:9464"};
    const CommandLine line = ReadCommandLine(static_cast<int>(std::size(arguments)), const_cast<char**>(arguments));
    ASSERT_EQ(line.Asked, CommandLine::Request::Run) << line.Problem;
    // Channels are kept in the order given and as they were typed: "eth0" is still a name here,
    // because turning it into an index is left to ReadChannelOption and its lookup.
    EXPECT_EQ(line.Channels, (std::vector<std::string>{"ff3e::1,5004,2001:db8::2,1", "ff3e::2,5006,2001:db8::2,eth0"}));
    EXPECT_EQ(line.SessionFile, "pair.sdp");
    EXPECT_EQ(line.Interface, "eth0");
    EXPECT_TRUE(line.Headless);
    EXPECT_TRUE(line.Json);
    // 2.5 and 0.5 have exact binary forms, so comparing for equality is sound here.
    EXPECT_EQ(line.IntervalSeconds, 2.5);
    EXPECT_EQ(line.DurationSeconds, 30);
    EXPECT_EQ(line.MaxLossPercent, 0.5);
    EXPECT_TRUE(line.FailOnErrors);
    // The address stays text as well, port included. The cases above also accept a port alone,
    // "9464", and a bracketed IPv6 address, "[::1]:9464".
    EXPECT_EQ(line.Metrics, "0.0.0.0:9464");
}

} // namespace
