#include "Figures.h"

#include "support/Kernel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace {

constexpr auto bound = std::chrono::seconds(20);

struct ProbeOutput {
    std::string Text;
    int Status = -1;
};

// Runs the probe with its output on a pipe, killing it if it outlives the bound.
// The start is noted right before the process is made, on the clock the probe
// reads too (CLOCK_MONOTONIC is the same for every process).
ProbeOutput run(std::vector<std::string> arguments, Clock::time_point& started)
{
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2() failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    started = Clock::now();
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    if (spawned != 0) {
        close(output[0]);
        throw std::runtime_error("cannot start " + arguments[0]);
    }

    ProbeOutput result;
    const Clock::time_point deadline = started + bound;
    char chunk[512];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd readable{output[0], POLLIN, 0};
        if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) <= 0) {
            kill(child, SIGKILL);
            break;
        }
        const ssize_t length = read(output[0], chunk, sizeof chunk);
        if (length <= 0)
            break;
        result.Text.append(chunk, static_cast<size_t>(length));
    }
    close(output[0]);
    waitpid(child, &result.Status, 0);
    return result;
}

} // namespace

Startup MeasureProgram(Program program, const std::string& probe)
{
    std::vector<std::string> arguments{probe, program == Program::Velmira ? "velmira" : "bare", "2001:db8::1"};
    for (int row = 0; row < 3; ++row) {
        arguments.push_back(UniqueGroup());
        arguments.push_back("0");
    }
    Clock::time_point started;
    const ProbeOutput output = run(arguments, started);
    if (!WIFEXITED(output.Status) || WEXITSTATUS(output.Status) != 0)
        throw std::runtime_error("the window probe failed: " + output.Text);

    std::istringstream lines(output.Text);
    std::string key;
    long long shownAt = -1;
    long peakKiB = -1;
    while (lines >> key) {
        if (key == "shown")
            lines >> shownAt;
        else if (key == "peak-rss-kib")
            lines >> peakKiB;
    }
    if (shownAt < 0 || peakKiB < 0)
        throw std::runtime_error("the window probe said: " + output.Text);
    const auto shown = Clock::time_point(std::chrono::nanoseconds(shownAt)) - started;
    return {std::chrono::duration<double, std::milli>(shown).count(), peakKiB / 1024.0};
}
