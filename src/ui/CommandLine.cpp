/*
 * Reads the arguments from left to right, steps over Qt's options together with their values, and
 * turns down anything else. An argument is tried as help or version first, then as a joined
 * -name=value, then against the table of Qt options, which tells whether the next argument belongs
 * to it. The first help, version or bad argument ends the reading; argv itself is left unchanged.
 */
#include "CommandLine.h"

#include <array>
#include <string_view>

namespace {

// A Qt option by its name without dashes; TakesValue means the argument after it is its value, not
// an option of its own.
struct QtOption {
    std::string_view Name;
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

const QtOption* findQtOption(std::string_view name)
{
    for (const QtOption& option : qtOptions)
        if (option.Name == name)
            return &option;
    return nullptr;
}

// Compares what stands before the first equals sign: "style=Fusion" matches as "style", while
// "platform=xcb" does not and ends as an unknown option. A plain "style" is left to the table.
bool isJoinedQtOption(std::string_view name)
{
    const auto equals = name.find('=');
    if (equals == std::string_view::npos)
        return false;
    for (std::string_view option : qtJoinedOptions)
        if (name.substr(0, equals) == option)
            return true;
    return false;
}

// Starts from a fresh result, so a Platform or DisplayGiven read before the bad argument is
// dropped.
CommandLine invalid(const std::string& problem)
{
    CommandLine line;
    line.Asked = CommandLine::Request::Invalid;
    line.Problem = problem;
    return line;
}

} // namespace

CommandLine ReadCommandLine(int argc, char** argv)
{
    CommandLine line;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        // Compared with the dashes still on, so "-help" and "--h" are unknown options.
        if (argument == "-h" || argument == "--help") {
            line.Asked = CommandLine::Request::Help;
            return line;
        }
        if (argument == "-v" || argument == "--version") {
            line.Asked = CommandLine::Request::Version;
            return line;
        }
        // The length check catches an empty argument and a lone "-", and ensures that name[0]
        // below exists.
        if (argument.size() < 2 || argument[0] != '-')
            return invalid("unexpected argument '" + std::string(argument) + "': Velmira takes no arguments");
        // Qt reads its options with one dash or two.
        std::string_view name = argument.substr(1);
        if (name[0] == '-')
            name.remove_prefix(1);
        if (isJoinedQtOption(name))
            continue;
        const QtOption* option = findQtOption(name);
        if (!option)
            return invalid("unknown option '" + std::string(argument) + "'");
        if (!option->TakesValue)
            continue;
        // Moves on to the value, which the loop's own step then passes, so it is never read as an
        // option: in "-title -h" the "-h" is a title and asks for no help. With nothing left,
        // index reaches argc.
        if (++index == argc)
            return invalid("option '" + std::string(argument) + "' needs a value");
        // When -platform is repeated, the last value stays.
        if (name == "platform")
            line.Platform = argv[index];
        if (name == "display")
            line.DisplayGiven = true;
    }
    return line;
}

std::string Usage()
{
    // The options named here must stay in step with qtOptions, or the help would offer one that
    // ReadCommandLine refuses.
    return "Usage: velmira [Qt option]...\n"
           "Join and leave IPv6 source-specific multicast channels by hand: a window with\n"
           "three channel rows, CH1 to CH3, each holding one (source, group) membership on\n"
           "an interface while it is joined, which the kernel announces with MLDv2.\n"
           "\n"
           "  -h, --help      show this help and exit\n"
           "  -v, --version   show the version and exit\n"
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
           "Exit status: 0 once the window is closed (also after an error box), 1 when\n"
           "there is no display to open the window on, 2 for an unknown option.\n"
           "\n"
           "The window's fields and error boxes: man velmira\n";
}
