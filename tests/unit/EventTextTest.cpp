/*
 * Checks the wording of the events that go into the log. Each case holds a text already built by
 * an EventText function, and the one parameterized test compares it with the expected UTF-8
 * string. The final test passes such a text on to the log's formatter, to show the two work
 * together.
 */
#include "engine/EventText.h"
#include "engine/EventLog.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
    const char* name;
    // Built by the call under test while GoogleTest registers the cases, so the test body only
    // compares.
    QString text;
    const char* expected;

    friend void PrintTo(const TextCase& param, std::ostream* out) { *out << param.name; }
};

class EventTextLine : public testing::TestWithParam<TextCase> { };

TEST_P(EventTextLine, ReadsAsTheLogShowsIt)
{
    EXPECT_EQ(GetParam().text.toStdString(), GetParam().expected);
}

// Typed texts must come through unchanged: a %1 is not taken as a placeholder, an empty group
// leaves its comma, and 80 characters are not cut. Only the right-to-left text gains characters,
// the isolates U+2068 and U+2069, which keep it from reordering the punctuation and port around it
// on display.
INSTANTIATE_TEST_SUITE_P(Cases, EventTextLine,
    testing::Values(TextCase{"JoinPressed", EventText::JoinPressed("2001:db8::5", "ff3e::1", "5000", "2"),
                        "Join pressed (2001:db8::5, ff3e::1) port 5000 on interface 2"},
        TextCase{"JoinPressedKeepsTheTypedTexts", EventText::JoinPressed("src %1", "", "http", "abc"),
            "Join pressed (src %1, ) port http on interface abc"},
        TextCase{"JoinPressedIsolatesRightToLeftText",
            EventText::JoinPressed(
                "2001:db8:1::1", "\u05e7\u05d1\u05d5\u05e6\u05d4.\u05e9\u05d9\u05d3\u05d5\u05e8", "5103", "2"),
            "Join pressed (2001:db8:1::1, \u2068\u05e7\u05d1\u05d5\u05e6\u05d4.\u05e9\u05d9\u05d3\u05d5\u05e8\u2069) "
            "port 5103 "
            "on interface 2"},
        TextCase{"JoinPressedKeepsALongTextWhole", EventText::JoinPressed(QString(80, u'a'), "g", "1", "2"),
            "Join pressed (aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa, g) port 1 "
            "on "
            "interface 2"},
        TextCase{"Box", EventText::Box("bind() Error", "Listen bind() ErrorCode:98\nAddress already in use"),
            "bind() Error: Listen bind() ErrorCode:98\nAddress already in use"},
        TextCase{"LeavePressed", EventText::LeavePressed(), "Leave pressed"},
        TextCase{"Left", EventText::Left(), "left"}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// Box keeps the line break, as its case above shows; FormatLine is what replaces it with a space.
TEST(EventText, ABoxInTheLogTakesOneLine)
{
    EXPECT_EQ(
        EventLog::FormatLine(QTime(10, 0), 1, EventText::Box("Join Error", "Join failed with error:19\nNo such device"))
            .toStdString(),
        "10:00:00.000 CH2 Join Error: Join failed with error:19 No such device");
}

} // namespace
