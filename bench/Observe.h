#pragma once

// What the kernel shows of a channel and of a thread, read lean enough to be
// polled in a tight loop without blurring the moment it changes.

#include "Joiner.h"

#include <sys/types.h>

#include <chrono>
#include <string>

// Whether the channel's (source, group) is included on its interface, as
// /proc/net/mcfilter6 of the calling thread's namespace lists it.
class MembershipWatch {
public:
    explicit MembershipWatch(const Channel& channel);
    bool Held();

private:
    std::string needle_;
    int interfaceIndex_;
    std::string text_;
};

struct ThreadUsage {
    // User plus system time, in nanoseconds: the tick-based utime and stime of
    // /proc/.../stat are 10 ms coarse, too coarse for a thread that runs a few
    // microseconds a millisecond.
    std::chrono::nanoseconds Cpu{0};
    // Voluntary and involuntary context switches: each is one wake-up.
    long Switches = 0;
};

ThreadUsage ReadThreadUsage(pid_t thread);

// Every thread's run time so far in the process, from the scheduler's own accounting.
std::chrono::nanoseconds ProcessCpu(pid_t process);

// The process's peak resident set so far (VmHWM), in MiB.
double PeakRssMiB(pid_t process);
