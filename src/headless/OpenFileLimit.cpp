/*
 * Raises the soft open-file limit and checks that the channels fit under it.
 */
#include "OpenFileLimit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

std::string RaiseOpenFileLimit(size_t channels)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::string("cannot read the open-file limit: ") + std::strerror(errno);
    // For 100 channels this is 100 * 2 + 320 = 520.
    const rlim_t needed = channels * DescriptorsPerChannel + DescriptorMargin;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        // Read back because the raise may fail: the check below must judge the limit in force.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed)
        return std::to_string(channels) + " channels need about " + std::to_string(needed)
            + " open files, and this host allows " + std::to_string(limit.rlim_cur) + " (ulimit -n)";
    return "";
}
