#pragma once

#include "CommandLine.h"

#include <string>

// How to run Velmira where there is no display, for the line that says there is none.
inline constexpr const char* withoutDisplay = "run it on a desktop, or on a virtual display with: xvfb-run velmira";

// One line saying why there is no display to open the window on, or empty when
// there may be one: the window system Qt is to use needs a display and none is named.
std::string MissingDisplay(const CommandLine& line);

// While it lives, Qt's messages are held back. Should Qt then fail to open the
// window system, it would abort with a core dump and advice to reinstall; instead
// one line with the reason goes to standard error and the process ends with
// status 1. When it ends, the messages held go out as they came.
class DisplayOpening {
public:
    DisplayOpening();
    ~DisplayOpening();
    DisplayOpening(const DisplayOpening&) = delete;
    DisplayOpening& operator=(const DisplayOpening&) = delete;
};
