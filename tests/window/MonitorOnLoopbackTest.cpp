// The monitor's table and event log for rows of the real window joined on the
// loopback interface; needs no root.

#include "engine/EventLog.h"
#include "support/FormRows.h"
#include "support/Kernel.h"
#include "ui/ChannelTableView.h"
#include "ui/MonitorWindow.h"
#include "ui/RatePlot.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <net/if.h>

#include <cstring>
#include <memory>

namespace {

using Column = ChannelTableModel::Column;

// Runs the real form and reads one row in three places: the board's status, the monitor's table
// and the event log. The waits refresh the board themselves, while the table is read as the window
// last filled it, so a figure seen on the board may need a second wait before its cell shows it.
class MonitorOnLoopback : public testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TMainForm>();
        form->show();
    }

    // Rows left joined by a failed test are stopped before the form goes away.
    void TearDown() override { TThread::TerminateAllAndWait(std::chrono::seconds(10)); }

    ChannelStatusBoard& board() const { return form->Board(); }
    // Counts from zero, so row(1) is the row that the table and the log call CH2.
    FormRow row(int index) const { return FormRows(*form)[static_cast<size_t>(index)]; }

    // The log's lines without their time, which is checked to be the local time
    // to the millisecond and never to go back.
    std::vector<std::string> events() const
    {
        // The first group takes the time and the second the rest: "12:00:00.250 CH2 left" gives
        // "CH2 left".
        const QRegularExpression line(QStringLiteral(R"(^(\d\d:\d\d:\d\d\.\d\d\d) (.*)$)"));
        std::vector<std::string> events;
        QTime previous(0, 0);
        for (const QString& text : form->Log().Lines()) {
            const QRegularExpressionMatch match = line.match(text);
            EXPECT_TRUE(match.hasMatch()) << text.toStdString();
            const QTime at = QTime::fromString(match.captured(1), QStringLiteral("HH:mm:ss.zzz"));
            EXPECT_TRUE(at.isValid());
            // Equal times pass, since two lines can fall in the same millisecond.
            EXPECT_LE(previous, at) << text.toStdString();
            previous = at;
            events.push_back(match.captured(2).toStdString());
        }
        return events;
    }

    QString cell(int row, Column column) const
    {
        // Asks the model the table itself shows, so the number is a line of the table. It is also
        // the form's row as long as the table has not been sorted.
        return form->Monitor()->Table()->model()->index(row, column).data().toString();
    }

    // Refreshes until the row shows the state.
    bool reaches(int row, ChannelState state) const
    {
        // Each try refreshes before it reads, so the state compared belongs to that refresh.
        return WaitUntil([&] {
            board().Refresh();
            return board().Status(row).State == state;
        });
    }

    std::unique_ptr<TMainForm> form;
};

TEST_F(MonitorOnLoopback, AJoinWithDatagramsThenLeaveShowsInTheTableAndTheLogInOrder)
{
    const std::string group = UniqueGroup();
    ReservedUdpPort reserved;
    const int port = reserved.Number();
    const FormRow second = row(1);
    second.Fill(group, reserved.Text(), "::1", LoopbackIndex());
    // Given up after the fields are filled and before Join, so that the row can bind the port
    // itself.
    reserved.Release();
    // Opens the monitor before the join. The pointer is checked below because cell() goes through
    // form->Monitor() without a check.
    form->Channels1->trigger();
    MonitorWindow* monitor = form->Monitor();
    ASSERT_NE(monitor, nullptr);

    QTest::mouseClick(second.Join, Qt::LeftButton);
    // Datagrams sent before the group is joined would not be counted, and the wait for 3 below
    // would run out.
    ASSERT_TRUE(reaches(1, ChannelState::Joined));
    // Three datagrams of 100 bytes, hence the 3 and the 300 expected in the table.
    SendToLoopback(port, 3, 100);
    ASSERT_TRUE(WaitUntil([&] {
        // Receiving can already show after the first datagram, so the count is part of the
        // condition.
        board().Refresh();
        return board().Status(1).State == ChannelState::Receiving && board().Status(1).Datagrams == 3;
    }));
    // The window reads the board on its own refresh.
    ASSERT_TRUE(WaitUntil([&] { return cell(1, Column::DatagramsColumn) == "3"; }));
    const std::pair<Column, QString> joined[] = {
        {Column::RowColumn, "CH2"},
        {Column::StateColumn, "Receiving"},
        {Column::SourceColumn, "::1"},
        {Column::PortColumn, QString::number(port)},
        {Column::InterfaceColumn, QString("lo (%1), up, MLD auto").arg(LoopbackIndex())},
        {Column::HeldColumn, "yes"},
        {Column::BytesColumn, "300"},
        {Column::DroppedColumn, "0"},
        {Column::LastSenderColumn, "::1"},
    };
    for (const auto& [column, text] : joined)
        EXPECT_EQ(cell(1, column).toStdString(), text.toStdString()) << column;
    // In its usual text form.
    const in6_addr shownGroup = ParseAddress(cell(1, Column::GroupColumn).toStdString());
    // Compared as 16 bytes, because one IPv6 address has several spellings: ff3e:0::1 and ff3e::1
    // are the same.
    const in6_addr joinedGroup = ParseAddress(group);
    EXPECT_EQ(std::memcmp(&shownGroup, &joinedGroup, sizeof shownGroup), 0)
        << cell(1, Column::GroupColumn).toStdString();
    // The join on CH2 must leave the lines of the other two rows alone.
    EXPECT_EQ(cell(0, Column::StateColumn), "Idle");
    EXPECT_EQ(cell(2, Column::StateColumn), "Idle");
    // The rate is measured over about a second; the row's plot shows it.
    const auto plot = [&] {
        for (RatePlot* plot : monitor->findChildren<RatePlot*>())
            if (plot->accessibleName() == "CH2 rate")
                return plot;
        // The cast gives both returns the type RatePlot*, which a lambda with no stated return
        // type needs.
        return static_cast<RatePlot*>(nullptr);
    }();
    ASSERT_NE(plot, nullptr);
    EXPECT_TRUE(WaitUntil([&] {
        board().Refresh();
        return plot->accessibleDescription().contains(" now; over the last ")
            && !plot->accessibleDescription().contains("highest 0/s");
    })) << plot->accessibleDescription().toStdString();

    QTest::mouseClick(second.Leave, Qt::LeftButton);
    // back() needs a log with at least one line, which the Join already wrote.
    ASSERT_TRUE(WaitUntil([&] { return events().back() == "CH2 left"; }));
    EXPECT_TRUE(WaitUntil([&] { return cell(1, Column::StateColumn) == "Idle"; }));

    const std::vector<std::string> logged = events();
    ASSERT_EQ(logged.size(), 5u) << testing::PrintToString(logged);
    EXPECT_EQ(logged[0],
        "CH2 Join pressed (::1, " + group + ") port " + std::to_string(port) + " on interface "
            + std::to_string(LoopbackIndex()));
    // The delay differs from run to run, so this line is matched by pattern and the others by
    // their exact text.
    EXPECT_TRUE(QRegularExpression(R"(^CH2 kernel holds it, \d+\.\d\d ms after Join$)")
                    .match(QString::fromStdString(logged[1]))
                    .hasMatch())
        << logged[1];
    EXPECT_EQ(logged[2], "CH2 first datagram");
    EXPECT_EQ(logged[3], "CH2 Leave pressed");
    EXPECT_EQ(logged[4], "CH2 left");
    // The window shows the same lines.
    const QStringList shown = monitor->Log()->toPlainText().split(u'\n');
    EXPECT_EQ(std::vector<QString>(shown.begin(), shown.end()),
        std::vector<QString>(form->Log().Lines().begin(), form->Log().Lines().end()));
}

// One join that must end in a message box. The row counts from zero, and ifId is text so that it
// can hold something that is not a number.
struct FailedJoin {
    const char* name;
    int row;
    const char* ifId;
    // The box's caption and text on one line.
    std::string box;

    // Makes gtest print the case's name in place of the struct's raw bytes.
    friend void PrintTo(const FailedJoin& param, std::ostream* out) { *out << param.name; }
};

class FailedJoinLogged : public MonitorOnLoopback, public testing::WithParamInterface<FailedJoin> { };

TEST_P(FailedJoinLogged, TheBoxsCaptionAndTextFollowTheJoinInTheLog)
{
    const FailedJoin& join = GetParam();
    const std::string group = UniqueGroup();
    const FormRow failing = row(join.row);
    failing.Fill(group, "0", "::1", 0);
    // Fill takes the interface as a number, so the case's text goes in after it and replaces the
    // 0.
    failing.Ifnum->setText(join.ifId);

    // Every box is shown and answered as a person would, wherever it comes from.
    int answered = 0;
    QTimer answering;
    QObject::connect(&answering, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                box->button(QMessageBox::Ok)->click();
                ++answered;
            }
    });
    // Must run before the click: a box that waits in its own event loop would keep mouseClick from
    // returning until the timer answers it.
    answering.start(10);
    QTest::mouseClick(failing.Join, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return answered == 1 && failing.Idle(); }));

    const std::string channel = "CH" + std::to_string(join.row + 1);
    // The whole log is compared, so an extra line fails as well. Row 2 is expected as CH3.
    EXPECT_EQ(events(),
        (std::vector<std::string>{channel + " Join pressed (::1, " + group + ") port 0 on interface " + join.ifId,
            channel + " " + join.box}));
}

// The first case fails because its text is not a number. 999999 is one, so that join gets as far
// as error 19, which is ENODEV on Linux; its wording comes from strerror, as the system gives it.
INSTANTIATE_TEST_SUITE_P(Cases, FailedJoinLogged,
    testing::Values(FailedJoin{"IfIdNotANumberOnTheMainThread", 2, "eth0", "Velmira: 'eth0' は整数ではありません."},
        FailedJoin{"NoSuchInterfaceFromTheWorker", 0, "999999",
            "Join Error: Join failed with error:19 " + std::string(std::strerror(ENODEV))}),
    [](const testing::TestParamInfo<FailedJoin>& info) { return info.param.name; });

} // namespace
