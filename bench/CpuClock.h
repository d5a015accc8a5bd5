#pragma once

#include <time.h>

#include <chrono>

// Processor time on one of the kernel's CPU clocks, such as the whole process's
// (CLOCK_PROCESS_CPUTIME_ID) or the calling thread's (CLOCK_THREAD_CPUTIME_ID).
inline std::chrono::nanoseconds CpuTime(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}
