/*
 * Runs external commands and moves threads between network namespaces for the fixtures.
 * RunCommand, MustRun and CommandOutput share one spawning routine and differ in what they do with
 * the status and the text. Namespace names carry the process id of their maker, from which the
 * cleanup tells whether that process still lives. Entering a namespace affects the calling thread
 * alone, so sockets opened there keep belonging to it after the thread has gone back.
 */
#include "NamespaceCommands.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

constexpr const char* namespacePrefix = "velmira-test-";
constexpr const char* namespaceDirectory = "/run/netns/";

// The process that made a namespace of ours, from its name.
pid_t owner(const std::string& name)
{
    // Skips the prefix, the kind letter and its hyphen; atoi then stops at the next hyphen, so
    // "velmira-test-h-4711-2" gives 4711. Without digits there it gives 0, which the caller
    // rejects.
    return std::atoi(name.c_str() + std::strlen(namespacePrefix) + 2);
}

} // namespace

std::string TestNamespaceName(char kind, const std::string& id)
{
    return namespacePrefix + std::string(1, kind) + "-" + id;
}

namespace {

// posix_spawn, not QProcess: Qt starts its child in a way that makes
// ThreadSanitizer refuse every thread the test starts afterwards. Gives the exit
// status, and what the command wrote on standard output and error in text.
int run(const std::vector<std::string>& arguments, std::string& text)
{
    int output[2];
    // The pipe's own descriptors close on exec, while the copies that dup2 makes on standard
    // output and error stay open in the child.
    if (pipe2(output, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The read below sees the end only once no write end is open, so keeping this one would make
    // it wait forever.
    close(output[1]);
    char buffer[4096];
    // Reads to the end before waiting for the child: a child that filled the pipe would otherwise
    // block in its write and never exit.
    for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            text.append(buffer, static_cast<size_t>(got));
        else if (errno != EINTR)
            break;
    }
    close(output[0]);
    // posix_spawnp returns the error itself instead of setting errno. No child exists then, so
    // there is nothing to wait for.
    if (spawned != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(spawned));
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A command ended by a signal has no exit status and counts as -1, a failure like any other.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int RunCommand(const std::vector<std::string>& arguments, bool quiet)
{
    std::string text;
    const int status = run(arguments, text);
    if (!quiet)
        std::fputs(text.c_str(), stdout);
    return status;
}

std::string CommandOutput(const std::vector<std::string>& arguments)
{
    std::string text;
    if (run(arguments, text) != 0) {
        std::string command;
        for (const std::string& argument : arguments)
            command += argument + " ";
        throw std::runtime_error("failed: " + command + "\n" + text);
    }
    return text;
}

void MustRun(const std::vector<std::string>& arguments)
{
    if (RunCommand(arguments) != 0) {
        std::string command;
        for (const std::string& argument : arguments)
            command += argument + " ";
        throw std::runtime_error("failed: " + command);
    }
}

void RemoveAbandonedNamespaces()
{
    for (const char* directory : {namespaceDirectory, ResolverDirectory}) {
        DIR* listing = opendir(directory);
        if (!listing)
            continue;
        // Names are gathered first and removed after the listing is closed, so the directory does
        // not change while it is being read.
        std::vector<std::string> abandoned;
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            // Signal 0 only tests whether the process exists. ESRCH alone means it is gone; EPERM
            // would mean it lives under another user. An owner of 0 is ruled out because kill
            // would then address the caller's own process group.
            if (name.rfind(namespacePrefix, 0) == 0 && owner(name) > 0 && kill(owner(name), 0) != 0 && errno == ESRCH)
                abandoned.push_back(name);
        }
        closedir(listing);
        for (const std::string& name : abandoned) {
            // Comparing pointers is enough, since the loop variable is a copy of one of the two
            // constants.
            if (directory == namespaceDirectory)
                RunCommand({"ip", "netns", "delete", name});
            else
                std::filesystem::remove_all(std::string(directory) + name);
        }
    }
    rmdir(ResolverDirectory); // only if it was ours alone, that is empty
}

void EnterNamespace(const std::string& name)
{
    const UniqueDescriptor descriptor(open((namespaceDirectory + name).c_str(), O_RDONLY | O_CLOEXEC));
    if (descriptor.Get() < 0)
        throw std::runtime_error("cannot open namespace " + name);
    // CLONE_NEWNET makes setns refuse a descriptor that is not a network namespace. The descriptor
    // may be closed afterwards, as the thread itself keeps the namespace alive.
    if (setns(descriptor.Get(), CLONE_NEWNET) != 0)
        throw std::runtime_error(std::string("setns: ") + std::strerror(errno));
}

UniqueDescriptor OpenMulticastSender(int interfaceIndex, const char* source)
{
    UniqueDescriptor sender(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    const unsigned interface = static_cast<unsigned>(interfaceIndex);
    const int hops = 1;
    // Binding to the source address fixes the sender that receivers see, which a source-specific
    // membership filters on.
    if (sender.Get() < 0 || inet_pton(AF_INET6, source, &from.sin6_addr) != 1
        || setsockopt(sender.Get(), IPPROTO_IPV6, IPV6_MULTICAST_IF, &interface, sizeof interface) != 0
        || setsockopt(sender.Get(), IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops) != 0
        || bind(sender.Get(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
        throw std::runtime_error(std::string("cannot make a sender from ") + source + ": " + std::strerror(errno));
    return sender;
}

NamespaceReturn::NamespaceReturn()
    : from_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
{
}

NamespaceReturn::~NamespaceReturn()
{
    // A failed open in the constructor also ends here, because setns refuses the descriptor -1.
    if (setns(from_.Get(), CLONE_NEWNET) != 0) {
        std::perror("setns back to the caller's namespace");
        std::abort();
    }
}
