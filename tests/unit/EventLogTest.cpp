/*
 * Checks how a log line is put together and how the log stores and announces lines. The
 * parameterized cases call the static formatter with fixed times, so the whole line can be
 * compared. The other two tests record into a live log, which stamps lines from the clock, and
 * compare the stored lines with those the signal delivered.
 */
#include "engine/EventLog.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

struct LineCase {
    const char* name;
    QTime at;
    // Counted from zero, while the line shows it counted from one: row 0 prints CH1.
    // EventLog::NoRow leaves the channel field out.
    int row;
    const char* what;
    const char* line;

    // GoogleTest finds this by argument-dependent lookup and prints the case name in its output
    // instead of the raw bytes of the struct.
    friend void PrintTo(const LineCase& param, std::ostream* out) { *out << param.name; }
};

class EventLogLine : public testing::TestWithParam<LineCase> { };

TEST_P(EventLogLine, StartsWithTheTimeToTheMillisecondAndTheRow)
{
    const LineCase& c = GetParam();
    EXPECT_EQ(EventLog::FormatLine(c.at, c.row, QString::fromUtf8(c.what)).toStdString(), c.line);
}

// The last argument turns each case name into part of the test name, so names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, EventLogLine,
    testing::Values(LineCase{"Midnight", QTime(0, 0), 0, "left", "00:00:00.000 CH1 left"},
        LineCase{
            "LastMillisecondOfTheDay", QTime(23, 59, 59, 999), 2, "first datagram", "23:59:59.999 CH3 first datagram"},
        LineCase{"FieldsPaddedWithZeros", QTime(9, 5, 7, 42), 1, "Leave pressed", "09:05:07.042 CH2 Leave pressed"},
        LineCase{"PlaceholdersInTheEventKeptAsTyped", QTime(12, 0), 0, "Velmira: '%1 %2' は整数ではありません.",
            "12:00:00.000 CH1 Velmira: '%1 %2' は整数ではありません."},
        LineCase{"BoxTextOnOneLine", QTime(14, 2, 3, 4), 0, "Join Error: Join failed with error:19\nNo such device",
            "14:02:03.004 CH1 Join Error: Join failed with error:19 No such device"},
        LineCase{"WindowsLineBreakOneSpace", QTime(14, 2, 3, 4), 1, "a\r\nb", "14:02:03.004 CH2 a b"},
        LineCase{"ProgramEventWithoutRow", QTime(8, 30, 0, 5), EventLog::NoRow, "WAStartup() Error: failed",
            "08:30:00.005 WAStartup() Error: failed"}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(EventLog, RecordsInOrderStampedWithTheLocalTimeAndAnnouncesEachLine)
{
    EventLog log;
    std::vector<QString> announced;
    // The lambda runs directly inside the emit, so no event loop is needed before the two lists
    // are compared.
    QObject::connect(&log, &EventLog::LineAdded, [&](const QString& line) { announced.push_back(line); });

    // The two readings bracket every stamp. Both bounds are inclusive because all the calls may
    // fall within one millisecond.
    const QTime before = QTime::currentTime();
    log.Record(0, QStringLiteral("Join pressed (2001:db8::1, ff3e::1) port 5000 on interface 1"));
    log.Record(0, QStringLiteral("kernel holds it after 1 ms"));
    log.Record(1, QStringLiteral("Leave pressed"));
    const QTime after = QTime::currentTime();

    const std::vector<QString> lines(log.Lines().begin(), log.Lines().end());
    EXPECT_EQ(lines, announced);
    const QRegularExpression form(QStringLiteral(R"(^(\d\d:\d\d:\d\d\.\d\d\d) (CH\d .*)$)"));
    const std::vector<const char*> expected = {"CH1 Join pressed (2001:db8::1, ff3e::1) port 5000 on interface 1",
        "CH1 kernel holds it after 1 ms", "CH2 Leave pressed"};
    // Stops the test here on a mismatch, since the loop indexes expected by the position in lines.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = form.match(lines[i]);
        ASSERT_TRUE(match.hasMatch()) << lines[i].toStdString();
        EXPECT_EQ(match.captured(2).toStdString(), expected[i]);
        const QTime at = QTime::fromString(match.captured(1), QStringLiteral("HH:mm:ss.zzz"));
        ASSERT_TRUE(at.isValid());
        // Around midnight the clock wraps between the two readings.
        if (before <= after) {
            EXPECT_LE(before, at);
            EXPECT_LE(at, after);
        }
    }
}

TEST(EventLog, KeepsTheNewestLinesDroppingTheOldest)
{
    EventLog log;
    int announced = 0;
    QObject::connect(&log, &EventLog::LineAdded, [&] { ++announced; });
    // Five more than fit, so events 0 to 4 are dropped and event 5 is the oldest left; its row is
    // 5 % 3 = 2, shown as CH3.
    const int recorded = EventLog::Capacity + 5;
    for (int i = 0; i < recorded; ++i)
        log.Record(i % 3, QStringLiteral("event %1").arg(i));

    EXPECT_EQ(announced, recorded);
    ASSERT_EQ(log.Lines().size(), static_cast<size_t>(EventLog::Capacity));
    EXPECT_TRUE(log.Lines().front().endsWith(QStringLiteral(" CH3 event 5"))) << log.Lines().front().toStdString();
    // The last event is Capacity + 4, and it lands on CH3 only while Capacity leaves a remainder
    // of 1 when divided by 3. A new Capacity may need another channel here.
    EXPECT_TRUE(log.Lines().back().endsWith(QStringLiteral(" CH3 event %1").arg(recorded - 1)));
}

} // namespace
