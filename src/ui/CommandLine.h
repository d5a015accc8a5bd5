#pragma once

#include <string>

// What the command line asks for. The window takes no settings from it: besides
// help and version it carries only Qt's own standard options, which are left in
// place for Qt.
struct CommandLine {
    enum class Request { Run, Help, Version, Invalid };

    Request Asked = Request::Run;
    std::string Problem; // for Invalid: what is wrong, in one line
    std::string Platform; // the value of -platform, when given
    bool DisplayGiven = false; // -display was given
};

CommandLine ReadCommandLine(int argc, char** argv);

// The text of --help.
std::string Usage();
