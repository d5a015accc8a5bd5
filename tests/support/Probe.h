#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// How a child process ended.
struct ProbeRun {
    std::chrono::steady_clock::time_point Started; // right before it was made
    std::vector<std::string> Lines; // what it printed, line by line
    std::vector<std::string> Errors; // what it printed on standard error, once it ended
    bool Finished = false; // ended before the bound
    bool Crashed = false;
    int ExitCode = -1;
    // From its "exiting" line to its end.
    std::chrono::milliseconds Closing{-1};
};

// The one way tests and the benchmark run another program: to its end, or killed
// when the bound passes; its standard error goes to ours as it comes. When it says "joined",
// onJoined runs, and then the program is told to go on.
ProbeRun RunProbe(const QString& program, const QStringList& arguments, const std::function<void()>& onJoined = {},
    std::chrono::milliseconds bound = std::chrono::seconds(30));
