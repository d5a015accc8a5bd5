/*
 * Checks how ShownUserText makes typed text visible: control characters become their Unicode
 * control pictures, text with right-to-left characters is wrapped in directional isolates, and
 * long text is cut in the middle.
 */
#include "platform/Strings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Shown {
    const char* name;
    std::string typed;
    std::string shown;
    friend void PrintTo(const Shown& param, std::ostream* out) { *out << param.name; }
};

class ShownUserTextOf : public testing::TestWithParam<Shown> { };

TEST_P(ShownUserTextOf, IsWhatTheUserMustSee)
{
    EXPECT_EQ(ShownUserText(GetParam().typed), GetParam().shown);
}

const std::string isolateStart = "\u2068";
const std::string isolateEnd = "\u2069";

// A cut text keeps 32 characters, the ellipsis and the last 31, which is 64 again; the isolates
// come on top of that. The Nul literal is split so that the 7 is not read as part of the octal
// escape, and its length of 3 is given because the constructor would otherwise stop at the nul.
INSTANTIATE_TEST_SUITE_P(Texts, ShownUserTextOf,
    testing::Values(Shown{"PlainText", "eth0", "eth0"}, Shown{"Empty", "", ""},
        Shown{"Japanese", "インターフェース", "インターフェース"},
        Shown{"Nul",
            std::string("2\0"
                        "7",
                3),
            "2\u24007"},
        Shown{"Tab", "\t1", "\u24091"}, Shown{"Newline", "1\n", "1\u240a"}, Shown{"Delete", "1\x7f", "1\u2421"},
        Shown{"Hebrew", "\u05e9\u05dc\u05d5\u05dd", isolateStart + "\u05e9\u05dc\u05d5\u05dd" + isolateEnd},
        Shown{"Arabic", "eth\u0661", isolateStart + "eth\u0661" + isolateEnd},
        Shown{"RightToLeftOverride", "a\u202eb", isolateStart + "a\u202eb" + isolateEnd},
        Shown{"LongestKeptWhole", std::string(64, 'a'), std::string(64, 'a')},
        Shown{"LongerCutInTheMiddle", std::string(40, 'a') + std::string(40, 'b'),
            std::string(32, 'a') + "\u2026" + std::string(31, 'b')},
        Shown{"LongRightToLeftCutAndIsolated", std::string(70, 'a') + "\u05d0",
            isolateStart + std::string(32, 'a') + "\u2026" + std::string(30, 'a') + "\u05d0" + isolateEnd}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
