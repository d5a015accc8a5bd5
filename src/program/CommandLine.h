#pragma once

#include <optional>
#include <string>
#include <vector>

// What the command line asks for: help, version, or a run, with the window or
// headless, and the channels to run. Qt's own standard options are left in place
// for Qt.
struct CommandLine {
    enum class Request { Run, Help, Version, Invalid };

    Request Asked = Request::Run;
    std::string Problem; // for Invalid: what is wrong, in one line
    std::string Platform; // the value of -platform, when given
    bool DisplayGiven = false; // -display was given

    std::vector<std::string> Channels; // each --channel, as given
    std::string SessionFile; // --sdp
    std::string Interface; // --interface, for the session's channels; empty: by the route to each source
    bool Headless = false;
    bool Json = false;
    double IntervalSeconds = 1;
    std::optional<double> DurationSeconds;
    double MaxLossPercent = 0;
    bool FailOnErrors = false; // --fail-on-errors
    std::optional<std::string> Metrics; // --metrics [ADDRESS:]PORT
};

CommandLine ReadCommandLine(int argc, char** argv);

// The text of --help.
std::string Usage();
