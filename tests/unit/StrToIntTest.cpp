/*
 * Pins down which texts StrToInt takes as a 32-bit integer and which it refuses with an Exception.
 * One table pairs accepted texts with their values; the other lists refused texts, whose message
 * must quote the text as ShownUserText renders it.
 */
#include "platform/Strings.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct Accepted {
    const char* name;
    const char* text;
    int value;

    friend void PrintTo(const Accepted& param, std::ostream* out) { *out << param.name; }
};

class StrToIntAccepts : public testing::TestWithParam<Accepted> { };

TEST_P(StrToIntAccepts, GivesTheValue)
{
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().value);
}

// Hex digits are read as a 32-bit pattern and the sign is applied afterwards: $FFFFFFFF is -1, so
// -$FFFFFFFF is 1. The limit is on the value, not the number of digits, so nine digits pass in
// $000000001.
INSTANTIATE_TEST_SUITE_P(Forms, StrToIntAccepts,
    testing::Values(Accepted{"Zero", "0", 0}, Accepted{"Decimal", "42", 42}, Accepted{"LeadingZeros", "0007", 7},
        Accepted{"Plus", "+5", 5}, Accepted{"Minus", "-5", -5}, Accepted{"LeadingSpaces", "   12", 12},
        Accepted{"SpacesBeforeSign", "  -3", -3}, Accepted{"Int32Max", "2147483647", INT_MAX},
        Accepted{"Int32Min", "-2147483648", INT_MIN}, Accepted{"Dollar", "$1F", 31}, Accepted{"SmallX", "x1f", 31},
        Accepted{"CapitalX", "X1F", 31}, Accepted{"ZeroSmallX", "0x10", 16}, Accepted{"ZeroCapitalX", "0X10", 16},
        Accepted{"HexAllOnesIsMinusOne", "$FFFFFFFF", -1}, Accepted{"HexHighBitIsInt32Min", "0x80000000", INT_MIN},
        Accepted{"HexLeadingZerosBeyondEightDigits", "$000000001", 1}, Accepted{"NegatedHex", "-$10", -16},
        Accepted{"NegatedHexAllOnes", "-$FFFFFFFF", 1}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refused {
    const char* name;
    const char* text;

    friend void PrintTo(const Refused& param, std::ostream* out) { *out << param.name; }
};

class StrToIntRefuses : public testing::TestWithParam<Refused> { };

TEST_P(StrToIntRefuses, WithTheTextInTheMessage)
{
    // Only Exception is caught here; another type leaves the body and gtest reports it as a
    // failure.
    try {
        StrToInt(GetParam().text);
        FAIL() << "accepted '" << GetParam().text << "'";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message, "'" + ShownUserText(GetParam().text) + "' は整数ではありません");
    }
}

// Spaces may lead, but a tab may not, nor may a space follow the sign, the prefix or the number.
// 2147483648 is refused although the same digits with a minus are accepted, so the range depends
// on the sign.
INSTANTIATE_TEST_SUITE_P(Forms, StrToIntRefuses,
    testing::Values(Refused{"Empty", ""}, Refused{"OnlySpaces", "   "}, Refused{"OnlySign", "-"},
        Refused{"TwoSigns", "+-1"}, Refused{"TrailingSpace", "1 "}, Refused{"TrailingText", "12abc"},
        Refused{"Word", "eth0"}, Refused{"Decimal", "1.5"}, Refused{"LeadingTab", "\t1"},
        Refused{"AboveInt32Max", "2147483648"}, Refused{"BelowInt32Min", "-2147483649"},
        Refused{"HugeDecimal", "99999999999999999999999"}, Refused{"HexWithoutDigits", "$"},
        Refused{"ZeroXWithoutDigits", "0x"}, Refused{"HexBeyond32Bits", "$100000000"}, Refused{"HexBadDigit", "$1G"},
        Refused{"SpaceAfterSign", "- 1"}, Refused{"SpaceAfterPrefix", "$ 1"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
