#pragma once

// A virtual X display (Xvfb) managed by openbox, a real window manager that
// frames, places and focuses windows, for a whole test binary. It is started
// before the application, which then runs on it through Qt's xcb platform; both
// processes end with the binary, also when it crashes.

#include <sys/types.h>

#include <optional>
#include <string>

class OpenboxDesktop {
public:
    // width x height in the display's own pixels; scale is QT_SCALE_FACTOR.
    OpenboxDesktop(int width, int height, int scale);
    ~OpenboxDesktop();
    OpenboxDesktop(const OpenboxDesktop&) = delete;
    OpenboxDesktop& operator=(const OpenboxDesktop&) = delete;

    // Why the desktop could not be started; empty once it runs.
    const std::optional<std::string>& Missing() const { return missing_; }

private:
    std::optional<std::string> start(int width, int height, int scale);

    std::optional<std::string> missing_;
    pid_t server_ = -1;
    pid_t manager_ = -1;
};

// Runs a command on the desktop and returns its standard output; empty when it
// fails.
std::string OnDesktop(const std::string& command);
