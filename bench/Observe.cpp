/*
 * Answers questions about memberships, processor time and memory by parsing text under /proc. The
 * membership check searches for a string built once and reuses its buffer, while the usage readers
 * open their files afresh on each call. Run times and switch counts are running totals, so a
 * caller takes two readings and subtracts.
 */
#include "Observe.h"

#include "support/Kernel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

// The kernel prints addresses in mcfilter6 as 32 hex digits without colons.
std::string hex(const std::string& address)
{
    // For example, 2001:db8::1 becomes 20010db8, then 23 zeros and a 1.
    const in6_addr bytes = ParseAddress(address);
    std::string text;
    char digits[3];
    for (uint8_t byte : bytes.s6_addr) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

void readWhole(const char* path, std::string& text)
{
    // Clearing leaves the buffer's capacity in place, so repeated looks seldom allocate.
    text.clear();
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        throw std::runtime_error(std::string("cannot open ") + path);
    char chunk[4096];
    ssize_t length = 0;
    while ((length = read(file, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(length));
    close(file);
}

} // namespace

MembershipWatch::MembershipWatch(const Channel& channel)
    : needle_(hex(channel.Group) + " " + hex(channel.Source))
    , interfaceIndex_(channel.InterfaceIndex)
{
    text_.reserve(16384);
}

// A line reads "  1     lo <group> <source>      1      0": index, device, group,
// source, INC count, EXC count.
bool MembershipWatch::Held()
{
    // Network namespaces belong to threads, so /proc/self could show the main thread's instead.
    readWhole("/proc/thread-self/net/mcfilter6", text_);
    // The same pair may be listed for several interfaces, so a mismatch moves on to the next hit.
    for (size_t at = text_.find(needle_); at != std::string::npos; at = text_.find(needle_, at + 1)) {
        // With no newline before the hit, npos + 1 wraps to 0, the start of the text.
        const size_t lineStart = text_.rfind('\n', at) + 1;
        if (std::atoi(text_.c_str() + lineStart) != interfaceIndex_)
            continue;
        // The number right after the needle is the INC count; 0 there means not included, whatever
        // EXC says.
        if (std::atol(text_.c_str() + at + needle_.size()) > 0)
            return true;
    }
    return false;
}

ThreadUsage ReadThreadUsage(pid_t thread)
{
    const std::string task = "/proc/self/task/" + std::to_string(thread);
    ThreadUsage usage;
    std::ifstream schedstat(task + "/schedstat");
    long long runtime = 0;
    if (!(schedstat >> runtime))
        throw std::runtime_error("cannot read " + task + "/schedstat");
    usage.Cpu = std::chrono::nanoseconds(runtime);

    std::ifstream status(task + "/status");
    std::string key;
    while (status >> key) {
        if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
            long count = 0;
            status >> count;
            usage.Switches += count;
        }
    }
    return usage;
}

std::chrono::nanoseconds ProcessCpu(pid_t process)
{
    std::chrono::nanoseconds total{0};
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task")) {
        std::ifstream schedstat(task.path() / "schedstat");
        long long runtime = 0;
        // A thread may end between the listing and this read; it is then left out instead of
        // failing the sum.
        if (schedstat >> runtime)
            total += std::chrono::nanoseconds(runtime);
    }
    return total;
}

double PeakRssMiB(pid_t process)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    std::string key;
    while (status >> key)
        if (key == "VmHWM:") {
            long kib = 0;
            status >> kib;
            return static_cast<double>(kib) / 1024;
        }
    throw std::runtime_error("no VmHWM for process " + std::to_string(process));
}
