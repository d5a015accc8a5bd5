/*
 * Turns the argument vector into one CommandLine, or into an Invalid one carrying a one-line
 * problem. A single pass tries each argument first as one of the program's own options and then
 * against a table of Qt's, which are left for Qt to act on. The pass stops at the first problem
 * and at a request for help or version. Rules that tie options together wait until the pass is
 * over, so the options may come in any order. Nothing is printed here, and argv is only read.
 */
#include "CommandLine.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace {

struct QtOption {
    std::string_view Name;
    // True when the following argument is the option's value: the reader must step over it, or
    // 'xcb' in '-platform xcb' would be refused as an unexpected argument.
    bool TakesValue;
};

// The options QApplication and its platform plugins read from the command line.
// -geometry, -title and -icon are the X11 spellings of the -qwindow ones.
constexpr std::array<QtOption, 21> qtOptions{{
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"geometry", true},
    {"qwindowtitle", true},
    {"title", true},
    {"qwindowicon", true},
    {"icon", true},
    {"session", true},
    {"style", true},
    {"stylesheet", true},
    {"display", true},
    {"name", true},
    {"visual", true},
    {"reverse", false},
    {"nograb", false},
    {"dograb", false},
    {"testability", false},
    {"widgetcount", false},
}};

// Options Qt also takes in the form -name=value.
constexpr std::array<std::string_view, 3> qtJoinedOptions{"style", "stylesheet", "qmljsdebugger"};

// Matches the whole name without its dashes, so 'platform=xcb' is not found. The pointer goes into
// the constant table and stays valid for the whole run; null means the table has no such option.
const QtOption* findQtOption(std::string_view name)
{
    for (const QtOption& option : qtOptions)
        if (option.Name == name)
            return &option;
    return nullptr;
}

bool isJoinedQtOption(std::string_view name)
{
    // For 'style=Fusion' the sign is at 5 and 'style' is compared; only the first equals sign
    // counts, so the value may hold more of them.
    const auto equals = name.find('=');
    if (equals == std::string_view::npos)
        return false;
    for (std::string_view option : qtJoinedOptions)
        if (name.substr(0, equals) == option)
            return true;
    return false;
}

CommandLine invalid(const std::string& problem)
{
    // Starts from a fresh CommandLine: whatever was read before the problem is dropped, and the
    // caller finds only Asked and Problem set.
    CommandLine line;
    line.Asked = CommandLine::Request::Invalid;
    line.Problem = problem;
    return line;
}

// A decimal number of seconds or percent, as people write it: digits with an
// optional fraction, nothing else.
std::optional<double> readNumber(std::string_view text)
{
    // from_chars alone would also take a minus sign, an exponent, 'inf' or 'nan'; the character
    // filter refuses them, so '1e3' and '-1' are no numbers here.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos)
        return std::nullopt;
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The end check catches what the filter lets through: '1.2.3' is read as 1.2 and stops at the
    // second point. A lone '.' fails in from_chars itself.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// The program's own options that take a value, in their long spellings.
constexpr std::array<std::string_view, 8> valueOptions{
    "channel", "sdp", "interface", "interval", "duration", "max-loss", "metrics", "c"};

// Reads one of the program's own options. Empty when it was taken; the problem otherwise.
std::string takeOwnOption(CommandLine& line, std::string_view name, std::string_view value)
{
    // Both bounds are allowed values. Unreadable and out-of-range texts give the same empty
    // result, so one message per option covers both.
    const auto number = [&](double least, double most) -> std::optional<double> {
        const std::optional<double> read = readNumber(value);
        if (!read || *read < least || *read > most)
            return std::nullopt;
        return read;
    };
    if (name == "channel" || name == "c") {
        // Channels add up in the order given; the text is kept as typed, its parts not looked at
        // here.
        line.Channels.emplace_back(value);
    } else if (name == "sdp") {
        // Once a file name is held another is refused, where a repeated --interface or --interval
        // simply replaces the earlier value.
        if (!line.SessionFile.empty())
            return "option '--sdp' is given twice";
        line.SessionFile = value;
    } else if (name == "interface") {
        line.Interface = value;
    } else if (name == "interval") {
        const std::optional<double> seconds = number(0.1, 86400);
        if (!seconds)
            return "--interval '" + std::string(value) + "' is not a number of seconds from 0.1 to 86400";
        line.IntervalSeconds = *seconds;
    } else if (name == "duration") {
        const std::optional<double> seconds = number(0.1, 1e9);
        if (!seconds)
            return "--duration '" + std::string(value) + "' is not a number of seconds of at least 0.1";
        line.DurationSeconds = seconds;
    } else if (name == "max-loss") {
        const std::optional<double> percent = number(0, 100);
        if (!percent)
            return "--max-loss '" + std::string(value) + "' is not a percentage from 0 to 100";
        line.MaxLossPercent = *percent;
    } else if (name == "metrics") {
        if (value.empty())
            return "--metrics needs [ADDRESS:]PORT";
        line.Metrics = std::string(value);
    }
    // An unknown name would also end here as taken, so the caller asks isOwnValueOption first. A
    // name added to valueOptions needs its own branch above, or its value is silently dropped.
    return "";
}

bool isOwnValueOption(std::string_view name)
{
    for (std::string_view option : valueOptions)
        if (option == name)
            return true;
    return false;
}

// What the options given together cannot mean.
std::string conflicts(const CommandLine& line, const std::vector<std::string_view>& headlessOnly, bool interfaceGiven)
{
    // Only the first such option is named: '--json --interval 5' without --headless gives a
    // message about '--json'.
    if (!line.Headless && !headlessOnly.empty())
        return "option '--" + std::string(headlessOnly.front()) + "' is for --headless runs";
    if (line.Headless && line.Channels.empty() && line.SessionFile.empty())
        return "--headless needs a channel: --channel GROUP,PORT,SOURCE,IFID or --sdp FILE";
    // Goes by whether the option was given, not by its value, so '--interface=' without a session
    // file is refused too.
    if (interfaceGiven && line.SessionFile.empty())
        return "option '--interface' is for the channels of --sdp";
    return "";
}

} // namespace

CommandLine ReadCommandLine(int argc, char** argv)
{
    CommandLine line;
    // Holds views into argv or into string literals, both of which outlive this call; the text is
    // copied only when a message is built.
    std::vector<std::string_view> headlessOnly;
    bool interfaceGiven = false;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--headless") {
            line.Headless = true;
            continue;
        }
        if (argument == "--json") {
            line.Json = true;
            headlessOnly.push_back("json");
            continue;
        }
        if (argument == "--fail-on-errors") {
            line.FailOnErrors = true;
            headlessOnly.push_back("fail-on-errors");
            continue;
        }
        // Own value options need two dashes and only -c has one: '-interval' falls through to Qt's
        // table and is refused, while '--platform' falls through and is found there.
        if (argument.starts_with("--") || argument == "-c") {
            const std::string_view spelled = argument.substr(argument == "-c" ? 1 : 2);
            const size_t equals = spelled.find('=');
            const std::string_view name = spelled.substr(0, equals);
            // 'c' is in valueOptions for the sake of -c; the second test keeps '--c' from passing
            // as a spelling of it.
            if (isOwnValueOption(name) && (name != "c" || argument == "-c")) {
                std::string_view value;
                if (equals != std::string_view::npos) {
                    value = spelled.substr(equals + 1);
                } else if (++index == argc) {
                    return invalid("option '" + std::string(argument) + "' needs a value");
                } else {
                    // The next argument is the value whatever it looks like: '--channel --json'
                    // makes '--json' the channel's text.
                    value = argv[index];
                }
                if (const std::string problem = takeOwnOption(line, name, value); !problem.empty())
                    return invalid(problem);
                // Noted for the check after the loop. --channel, --sdp, --interface and --metrics
                // are left out because they serve the window as well.
                if (name == "interval" || name == "duration" || name == "max-loss")
                    headlessOnly.push_back(name);
                interfaceGiven = interfaceGiven || name == "interface";
                continue;
            }
        }
        // Help wins over what follows and over conflicts: '--json --help' is a help request. A
        // problem found earlier on the line has already returned.
        if (argument == "-h" || argument == "--help") {
            line.Asked = CommandLine::Request::Help;
            return line;
        }
        if (argument == "-v" || argument == "--version") {
            line.Asked = CommandLine::Request::Version;
            return line;
        }
        // Also turns away an empty argument and a lone '-', so the name below has at least one
        // character and name[0] can be read.
        if (argument.size() < 2 || argument[0] != '-')
            return invalid("unexpected argument '" + std::string(argument) + "': Velmira takes no arguments");
        // Qt reads its options with one dash or two.
        std::string_view name = argument.substr(1);
        if (name[0] == '-')
            name.remove_prefix(1);
        // The value sits in the same argument, so nothing more is stepped over. The joined form of
        // another Qt option, such as '-platform=xcb', ends as unknown.
        if (isJoinedQtOption(name))
            continue;
        const QtOption* option = findQtOption(name);
        if (!option)
            return invalid("unknown option '" + std::string(argument) + "'");
        if (!option->TakesValue)
            continue;
        if (++index == argc)
            return invalid("option '" + std::string(argument) + "' needs a value");
        if (name == "platform")
            line.Platform = argv[index];
        if (name == "display")
            line.DisplayGiven = true;
    }
    // Checked once the whole line is read, so that '--json --headless' is as good as '--headless
    // --json'.
    if (line.Asked == CommandLine::Request::Run)
        if (const std::string problem = conflicts(line, headlessOnly, interfaceGiven); !problem.empty())
            return invalid(problem);
    return line;
}

std::string Usage()
{
    // Adjacent literals join into one text that ends in a line break. Its figures are typed by
    // hand and must follow the code: the defaults 1 and 0 are those of IntervalSeconds and
    // MaxLossPercent.
    return "Usage: velmira [Qt option]... [--channel GROUP,PORT,SOURCE,IFID]... [--sdp FILE]\n"
           "       velmira --headless (--channel GROUP,PORT,SOURCE,IFID | --sdp FILE)... [option]...\n"
           "Join and leave IPv6 source-specific multicast channels by hand: a window with\n"
           "three channel rows, CH1 to CH3, each holding one (source, group) membership on\n"
           "an interface while it is joined, which the kernel announces with MLDv2.\n"
           "\n"
           "  -h, --help      show this help and exit\n"
           "  -v, --version   show the version and exit\n"
           "\n"
           "Channels (with the window, the first three are typed into CH1 to CH3; press Join):\n"
           "  -c, --channel GROUP,PORT,SOURCE,IFID\n"
           "                  a channel; IFID is an interface index (0: the kernel picks)\n"
           "                  or name; repeatable\n"
           "  --sdp FILE      the channels of a session description (RFC 4566), one per\n"
           "                  media section, source and group from a=source-filter\n"
           "                  (RFC 4570); a=group:DUP pairs become two channels\n"
           "  --interface NAME|INDEX|A,B\n"
           "                  the interface for the channels of --sdp; A,B: A for the first\n"
           "                  leg of each a=group:DUP pair, B for the second (A for the\n"
           "                  rest); without it, --headless joins each on the interface\n"
           "                  of the route to its source, the window types in 0\n"
           "\n"
           "Without a window:\n"
           "  --headless      join the channels and report their figures on standard output\n"
           "  --interval SECONDS\n"
           "                  one line per channel every SECONDS (default 1): time, channel,\n"
           "                  state, rate, datagrams, lost in network, dropped by host,\n"
           "                  the channel and its interface\n"
           "  --json          the same as newline-delimited JSON objects\n"
           "  --duration SECONDS\n"
           "                  leave every channel and end after SECONDS; SIGINT, SIGTERM\n"
           "                  and SIGHUP end the run too\n"
           "  --max-loss PERCENT\n"
           "                  the loss allowed per channel before exit status 4 (default 0);\n"
           "                  the legs of a pair are judged by what is lost after the merge\n"
           "  --fail-on-errors\n"
           "                  exit status 5 when a channel's stream was broken without\n"
           "                  loss: restarts, RTP streams at once, MPEG-TS sync, PAT, PMT,\n"
           "                  PID, transport or CRC errors, continuity errors no loss explains\n"
           "  --metrics [ADDRESS:]PORT\n"
           "                  serve the figures for Prometheus at http://ADDRESS:PORT/metrics\n"
           "                  (ADDRESS 127.0.0.1 unless given); also with the window\n"
           "\n"
           "Qt's standard options are passed on to Qt, among them:\n"
           "  -platform NAME  the window system: xcb, wayland, offscreen, ...\n"
           "  -display NAME   the X display to open the window on\n"
           "  -style NAME     the widget style, e.g. Fusion\n"
           "  -reverse        lay the window out right to left\n"
           "and -platformtheme, -plugin, -qwindowgeometry, -qwindowtitle, -qwindowicon,\n"
           "-stylesheet, -session.\n"
           "\n"
           "Without a display, run it on a virtual one: xvfb-run velmira\n"
           "\n"
           "Exit status with the window: 0 once the window is closed (also after an error\n"
           "box), 1 when there is no display to open the window on or standard output\n"
           "cannot be written, 2 for an unknown option or a usage error.\n"
           "Exit status of --headless, the first that applies:\n"
           "  1  a channel could not be set up, or standard output could not be written\n"
           "  2  a usage error\n"
           "  3  a channel received nothing\n"
           "  4  a channel lost more than --max-loss, in the network or by this host\n"
           "  5  with --fail-on-errors, a channel's stream was broken without loss\n"
           "  0  every channel received and lost no more than --max-loss\n"
           "\n"
           "The window's fields and error boxes, and a fleet of probes: man velmira\n";
}
