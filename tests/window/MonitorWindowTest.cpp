// The monitor window on the offscreen platform, driven by the keyboard.

#include "ui/MonitorWindow.h"
#include "engine/EventLog.h"
#include "ui/ChannelTableView.h"
#include "ui/RatePlot.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class MonitorWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        statuses[0].State = ChannelState::Receiving;
        statuses[0].Source = "2001:db8::5";
        statuses[0].Group = "ff3e::1";
        statuses[0].Port = 5000;
        statuses[0].Datagrams = 10;
        statuses[2].State = ChannelState::Joined;
        statuses[2].Source = "2001:db8::6";
        statuses[2].Group = "ff3e::2";
        statuses[2].Port = 5002;
        statuses[2].Datagrams = 30;
        const auto start = RateSeries::Clock::now();
        for (int second = 0; second < 5; ++second)
            rates[0].Add(start + second * 1s, 100 * second);
    }

    void open()
    {
        window.Open();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget* focused() const { return QApplication::focusWidget(); }

    std::array<ChannelStatus, 3> statuses;
    int reads = 0;
    std::array<RateSeries, 3> rates;
    EventLog log;
    MonitorWindow window{[this](int row) {
                             ++reads;
                             return statuses[static_cast<size_t>(row)];
                         },
        [this](int row) -> const RateSeries& { return rates[static_cast<size_t>(row)]; }, log};
};

TEST_F(MonitorWindowTest, IsTitledAndReadAsATableWithThreeRows)
{
    open();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Velmira \u2014 Channels"));
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(window.Table());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    ASSERT_NE(table->tableInterface(), nullptr);
    EXPECT_EQ(table->tableInterface()->rowCount(), 3);
    EXPECT_EQ(table->tableInterface()->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("Receiving"));
    EXPECT_EQ(table->tableInterface()->cellAt(1, 1)->text(QAccessible::Name), QStringLiteral("Idle"));
}

TEST_F(MonitorWindowTest, TabMovesBetweenTableAndLogAndEscapeCloses)
{
    open();
    window.Table()->setFocus();
    ASSERT_EQ(focused(), window.Table());
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused(), window.Log());
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused(), window.Table());

    QTest::keyClick(focused(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MonitorWindowTest, CopiesTheSelectedLinesAsTabSeparatedText)
{
    open();
    window.Table()->setFocus();
    window.Table()->selectRow(2);
    QTest::keyClick(window.Table(), Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Row\tState\tSource\tGroup\tPort\t"))) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains(QStringLiteral("Last 120 s")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("CH3\tJoined\t2001:db8::6\tff3e::2\t5002\t")))
        << lines[1].toStdString();
}

TEST_F(MonitorWindowTest, ShowsTheLogFromTheStartAndFollowsItWhileOpen)
{
    log.Record(0, QStringLiteral("Join pressed"));
    log.Record(0, QStringLiteral("first datagram"));
    open();
    log.Record(1, QStringLiteral("Leave pressed"));

    const QStringList lines = window.Log()->toPlainText().split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" CH1 Join pressed")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" CH1 first datagram")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" CH2 Leave pressed")));
    EXPECT_TRUE(window.Log()->isReadOnly());
}

TEST_F(MonitorWindowTest, RefreshesWhileOpenAndReadsNothingOnceClosed)
{
    open();
    const int readsAtOpen = reads;
    statuses[1].State = ChannelState::Joining;
    QTRY_VERIFY_WITH_TIMEOUT(reads > readsAtOpen, 5000);
    EXPECT_EQ(window.Table()->model()->index(1, 1).data().toString(), QStringLiteral("Joining"));

    window.close();
    const int readsAtClose = reads;
    log.Record(0, QStringLiteral("left"));
    QTest::qWait(1200);
    EXPECT_EQ(reads, readsAtClose);
    EXPECT_TRUE(window.Log()->toPlainText().isEmpty());
}

TEST_F(MonitorWindowTest, EachRowsPlotMovesWithItsLineWhenSorted)
{
    open();
    auto plotAt = [&](int line) {
        auto* plot = qobject_cast<RatePlot*>(
            window.Table()->indexWidget(window.Table()->model()->index(line, ChannelTableModel::PlotColumn)));
        return plot ? plot->accessibleName() : QString();
    };
    EXPECT_EQ(plotAt(0), QStringLiteral("CH1 rate"));
    EXPECT_EQ(plotAt(2), QStringLiteral("CH3 rate"));
    auto* plot = window.findChild<RatePlot*>();
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(plot)->role(), QAccessible::Chart);

    window.Table()->sortByColumn(ChannelTableModel::DatagramsColumn, Qt::DescendingOrder);
    EXPECT_EQ(plotAt(0), QStringLiteral("CH3 rate"));
    EXPECT_EQ(plotAt(1), QStringLiteral("CH1 rate"));
    EXPECT_EQ(plotAt(2), QStringLiteral("CH2 rate"));
}

TEST_F(MonitorWindowTest, PlotsTheRowsRateHistory)
{
    open();
    QList<RatePlot*> plots = window.findChildren<RatePlot*>();
    auto first = std::find_if(
        plots.begin(), plots.end(), [](RatePlot* p) { return p->accessibleName() == QStringLiteral("CH1 rate"); });
    ASSERT_NE(first, plots.end());
    EXPECT_EQ((*first)->accessibleDescription(), QStringLiteral("400/s now, peak 400/s over the last 5 s"));
}

} // namespace
