#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// How a process of the whole program ended.
struct ProbeRun {
    std::vector<std::string> Lines; // what it printed, line by line
    bool Finished = false;          // ended before the bound
    bool Crashed = false;
    int ExitCode = -1;
    // From its "exiting" line to its end.
    std::chrono::milliseconds Closing{-1};
};

// Runs a program to its end, or kills it when the bound passes. When it says
// "joined", onJoined runs, and then the program is told to go on.
ProbeRun RunProbe(const QString& program, const QStringList& arguments, const std::function<void()>& onJoined = {},
    std::chrono::milliseconds bound = std::chrono::seconds(30));
