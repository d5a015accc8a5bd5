/*
 * Starts the command with its output going to a temporary file, then follows the child with
 * signals and waitpid. The state shared by the methods is ended_: reap sets it, and the others
 * check it before they signal, because the pid of a reaped child may be given to another process.
 * Output can be called while the child is still writing.
 */
#include "Encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

// posix_spawn, not QProcess: Qt starts its child in a way that makes
// ThreadSanitizer refuse every thread the test starts afterwards.
Encoder::Encoder(const std::string& networkNamespace, const std::vector<std::string>& command)
    : output_(std::tmpfile())
{
    if (!output_)
        throw std::runtime_error(std::string("no file for the encoder's output: ") + std::strerror(errno));
    // Only the encoder writes to it, not the other children the test starts.
    if (fcntl(fileno(output_), F_SETFD, FD_CLOEXEC) != 0) {
        std::fclose(output_);
        throw std::runtime_error(std::string("cannot keep the encoder's output its own: ") + std::strerror(errno));
    }
    std::vector<std::string> arguments{"ip", "netns", "exec", networkNamespace};
    arguments.insert(arguments.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // The pointers lead into the strings of arguments, which must stay unchanged until the spawn;
    // the null ends the list.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The duplicates do not inherit close-on-exec, so they survive into the command. Both share
    // one file offset, so output and errors follow each other instead of overwriting.
    posix_spawn_file_actions_adddup2(&actions, fileno(output_), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(output_), STDERR_FILENO);
    // Ctrl+C must reach it even when the test runs with it ignored or blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // Returns the error number itself, so the message below uses spawned and not errno.
    const int spawned = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fclose(output_);
        throw std::runtime_error(std::string("cannot start ") + command.front() + ": " + std::strerror(spawned));
    }
}

Encoder::~Encoder()
{
    if (!ended_) {
        kill(pid_, SIGKILL);
        reap(0);
    }
    std::fclose(output_);
}

bool Encoder::Running()
{
    reap(WNOHANG);
    return !ended_;
}

void Encoder::Stop(std::chrono::milliseconds bound)
{
    if (!Running())
        return;
    kill(pid_, SIGINT);
    for (const auto deadline = std::chrono::steady_clock::now() + bound;
         Running() && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!ended_) {
        kill(pid_, SIGKILL);
        reap(0);
    }
}

std::string Encoder::Output() const
{
    std::string text;
    char buffer[4096];
    // pread leaves the file offset alone; the child shares it, and a plain read would move the
    // place where it writes next. With 5000 bytes the rounds get 4096, 904 and 0.
    for (ssize_t got, offset = 0; (got = pread(fileno(output_), buffer, sizeof buffer, offset)) > 0; offset += got)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

void Encoder::reap(int options)
{
    pid_t reaped;
    while ((reaped = waitpid(pid_, nullptr, options)) < 0 && errno == EINTR) { }
    // With WNOHANG a child still running gives 0, so ended_ stays false; ECHILD means there is no
    // child left to wait for.
    ended_ = reaped == pid_ || (reaped < 0 && errno == ECHILD);
}
