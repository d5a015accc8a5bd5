/*
 * Gives window tests an X display of their own, with a window manager running on it. start()
 * launches Xvfb, learns its display number through a pipe and sets DISPLAY, which openbox and the
 * commands run by OnDesktop() inherit. Qt's variables are set last, so the object has to exist
 * before the QApplication that reads them. A failed step returns its reason as text, and the
 * constructor then ends whatever was started.
 */
#include "OpenboxDesktop.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

bool installed(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts the program as a child that the kernel ends when this process ends.
pid_t spawn(std::vector<std::string> arguments, int keepOpen = -1)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Keeps the three standard streams and the pipe end that Xvfb writes to.
    for (int descriptor = 3; descriptor < 256; ++descriptor)
        if (descriptor != keepOpen)
            close(descriptor);
    execvp(argv[0], argv.data());
    // Reached only if execvp fails; _exit skips the exit handlers copied from the parent.
    _exit(127);
}

void end(pid_t& process)
{
    // kill() with -1 would signal all processes it may reach. A process already ended is -1 too,
    // so a second call does nothing.
    if (process <= 0)
        return;
    kill(process, SIGTERM);
    waitpid(process, nullptr, 0);
    process = -1;
}

} // namespace

std::string OnDesktop(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> chunk{};
        size_t read = 0;
        while ((read = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
            output.append(chunk.data(), read);
        // A failed command gives an empty text, even if it printed something first.
        if (pclose(pipe) != 0)
            output.clear();
    }
    return output;
}

OpenboxDesktop::OpenboxDesktop(int width, int height, int scale)
{
    missing_ = start(width, height, scale);
    if (missing_) {
        end(manager_);
        end(server_);
    }
}

OpenboxDesktop::~OpenboxDesktop()
{
    end(manager_);
    end(server_);
}

std::optional<std::string> OpenboxDesktop::start(int width, int height, int scale)
{
    for (const char* program : {"Xvfb", "openbox", "xprop", "xdotool"})
        if (!installed(program))
            return std::string(program) + " is not installed (scripts/install-deps.sh installs it)";

    // Xvfb picks a free display itself and writes its number once it takes clients.
    int number[2];
    if (pipe(number) != 0)
        return "pipe() failed";
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(number[1]), "-screen", "0",
                        std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
        number[1]);
    // With this copy closed, the read below sees the end of the pipe if Xvfb dies.
    close(number[1]);
    std::string display;
    pollfd ready{number[0], POLLIN, 0};
    char digit = 0;
    // Reads "99" and a line break as 99, and gives up after 10 s of silence.
    while (poll(&ready, 1, 10000) == 1 && read(number[0], &digit, 1) == 1 && digit != '\n')
        display += digit;
    close(number[0]);
    if (display.empty())
        return std::string("Xvfb did not start");
    setenv("DISPLAY", (":" + display).c_str(), 1);

    manager_ = spawn({"openbox", "--sm-disable"});
    // Managing once it names itself on the root window.
    const auto managing
        = [] { return OnDesktop("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos; };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!managing()) {
        if (std::chrono::steady_clock::now() > until)
            return std::string("openbox did not start managing the display");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
    return std::nullopt;
}
