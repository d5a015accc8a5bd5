#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

inline bool RunningInCI()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Skips the test when `why` gives a reason it cannot run here; in CI, where every
// test must run, fails it instead.
#define SKIP_OR_FAIL_IF(why)                                                                                           \
    do {                                                                                                               \
        if (const std::optional<std::string> reason = (why)) {                                                         \
            if (RunningInCI())                                                                                         \
                FAIL() << *reason;                                                                                     \
            GTEST_SKIP() << *reason;                                                                                   \
        }                                                                                                              \
    } while (false)
