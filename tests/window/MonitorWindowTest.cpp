// The monitor window on the offscreen platform, driven by the keyboard.

#include "ui/MonitorWindow.h"
#include "engine/EventLog.h"
#include "ui/ChannelTableView.h"
#include "ui/RatePlot.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;

// Feeds the window from arrays that a test can change directly: statuses and rates reach it
// through two callbacks, and the log is the one it was given. A change to a status shows after
// StatusChanged(), while a recorded log line is followed by itself. Row 1 is left untouched and
// reads as Idle.
class MonitorWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        statuses[0].State = ChannelState::Receiving;
        statuses[0].Source = "2001:db8::5";
        statuses[0].Group = "ff3e::1";
        statuses[0].Port = 5000;
        // With 30 on row 2 and nothing set on row 1, sorting by datagrams gives CH2, CH1, CH3
        // upwards and CH3, CH1, CH2 downwards. Several tests rely on this order.
        statuses[0].Datagrams = 10;
        statuses[2].State = ChannelState::Joined;
        statuses[2].Source = "2001:db8::6";
        statuses[2].Group = "ff3e::2";
        statuses[2].Port = 5002;
        statuses[2].Datagrams = 30;
        statuses[2].OtherSenders = 2;
        const auto start = RateSeries::Clock::now();
        // Five samples one second apart: 0, 100, 200, 300 and 400.
        for (int second = 0; second < 5; ++second)
            rates[0].Add(start + second * 1s, 100 * second);
    }

    void open()
    {
        window.Open();
        // Key presses and focusWidget() depend on the window being active, so the tests go on only
        // after that.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget* focused() const { return QApplication::focusWidget(); }

    std::array<ChannelStatus, 3> statuses;
    int reads = 0;
    std::array<RateSeries, 3> rates;
    EventLog log;
    // Declared last, so it is destroyed first, while the arrays and the log it uses still exist.
    // The status callback returns a copy and counts the call; the rate callback states its return
    // type, because a deduced one would copy the series instead of referring to it.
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
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(&window);
    EXPECT_EQ(frame->role(), QAccessible::Window);
    EXPECT_EQ(frame->text(QAccessible::Name), window.windowTitle());
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(window.Table());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    ASSERT_NE(table->tableInterface(), nullptr);
    EXPECT_EQ(table->tableInterface()->rowCount(), 3);
    // Column 1 holds the state, so these two cells tell a filled status from an untouched one.
    EXPECT_EQ(table->tableInterface()->cellAt(0, 1)->text(QAccessible::Name), QStringLiteral("Receiving"));
    EXPECT_EQ(table->tableInterface()->cellAt(1, 1)->text(QAccessible::Name), QStringLiteral("Idle"));
}

TEST_F(MonitorWindowTest, TabMovesBetweenTableServicesAndLogAndEscapeCloses)
{
    open();
    window.Table()->setFocus();
    ASSERT_EQ(focused(), window.Table());
    // A Qt table by default uses Tab to move between its own cells; here one press has to leave
    // it. Each key goes to whatever has the focus, so a step starts where the last one ended.
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused(), window.Services());
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused(), window.Log());
    QTest::keyClick(focused(), Qt::Key_Tab);
    EXPECT_EQ(focused(), window.Table());

    // Sent to the table, not to the window, so Escape has to work from a child that has the focus.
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
    // The titles and one selected line. SkipEmptyParts above drops the empty piece that a closing
    // line break would leave.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Row\tState\tSource\tGroup\tPort\t"))) << lines[0].toStdString();
    // The plot has no text worth pasting, so its column must be missing from the titles.
    EXPECT_FALSE(lines[0].contains(QStringLiteral("Last 120 s")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("CH3\tJoined\t2001:db8::6\tff3e::2\t5002\t")))
        << lines[1].toStdString();
    // The same figures as the light's sentence, other senders included.
    const int otherSenders = lines[0].split(u'\t').indexOf(QStringLiteral("Other senders"));
    // indexOf gives -1 for a missing title, which would make the lookup below read an empty text
    // instead of naming the real cause.
    ASSERT_GE(otherSenders, 0) << lines[0].toStdString();
    EXPECT_EQ(lines[1].split(u'\t').value(otherSenders), QStringLiteral("2"));
}

TEST_F(MonitorWindowTest, ShowsWhereDatagramsWereLostInTheTableTheCopyAndThePlot)
{
    statuses[0].Payload = StreamPayload::MpegTsOverRtp;
    statuses[0].LostInNetwork = 12;
    statuses[0].Dropped = 3;
    statuses[0].OutOfOrder = 1;
    statuses[0].Duplicates = 2;
    statuses[0].Late = 4;
    statuses[0].Restarts = 1;
    statuses[0].Indicators.ContinuityErrors = 5;
    statuses[0].SocketDrops = 40;
    // 812,000,000 ns is expected as "812 ms", and the jitter of 0.0012 s below as "1.20 ms".
    statuses[0].LongestGapNs = 812'000'000;
    statuses[0].HasJitter = true;
    statuses[0].JitterSeconds = 0.0012;
    statuses[0].WithLoss = true;
    // The first number is the one the cell shows after "of". The cell names rmem_max, the Linux
    // ceiling on the receive buffer a socket may ask for, as the reason for getting 212992.
    statuses[0].Queue = ReceiveQueue{8388608, 212992, 212992};
    // SetUp gave this series times up to 4 s ahead of its clock, so these start 10 s ahead to come
    // after them.
    const auto now = RateSeries::Clock::now() + 10s;
    // The third argument marks this second as one with loss; the samples without it count as
    // whole.
    rates[0].Add(now, 90, true);
    rates[0].Add(now + 1s, 100);
    // A whole channel's rate that rose and fell: nothing under it may look like a loss.
    for (int second = 0; second < 40; ++second)
        rates[2].Add(now + second * 1s, 100 * std::min(second, 40 - second));
    open();
    window.Table()->setFocus();
    window.Table()->selectRow(0);
    QTest::keyClick(window.Table(), Qt::Key_C, Qt::ControlModifier);
    const QStringList lines = QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QStringList titles = lines[0].split(u'\t');
    const QStringList cells = lines[1].split(u'\t');
    // A missing title gives index -1, for which value() returns an empty text, so the comparison
    // fails without reading out of range.
    const auto cell = [&](const char* title) { return cells.value(titles.indexOf(QString::fromLatin1(title))); };
    // The state itself is still Receiving; the loss is added to its text.
    EXPECT_EQ(cell("State"), QStringLiteral("Receiving with loss"));
    EXPECT_EQ(cell("Payload"), QStringLiteral("MPEG-TS over RTP"));
    EXPECT_EQ(cell("Lost in network"), QStringLiteral("12"));
    EXPECT_EQ(cell("Dropped by this host"), QStringLiteral("3"));
    EXPECT_EQ(cell("Out of order"), QStringLiteral("1"));
    EXPECT_EQ(cell("Duplicates"), QStringLiteral("2"));
    EXPECT_EQ(cell("Late"), QStringLiteral("4"));
    EXPECT_EQ(cell("Restarts"), QStringLiteral("1"));
    EXPECT_EQ(cell("Continuity errors"), QStringLiteral("5"));
    EXPECT_EQ(cell("Socket drops"), QStringLiteral("40"));
    EXPECT_EQ(cell("Longest gap"), QStringLiteral("812 ms"));
    EXPECT_EQ(cell("Jitter"), QStringLiteral("1.20 ms"));
    EXPECT_EQ(cell("Receive queue"), QStringLiteral("212992 of 8388608 bytes, capped by rmem_max"));

    // The second with loss is marked on CH1's plot, in red on the axis; CH3's
    // plot, whole, has no red at all.
    const auto redPixels = [&](const QString& name) {
        const QList<RatePlot*> plots = window.findChildren<RatePlot*>();
        const auto plot
            = std::find_if(plots.begin(), plots.end(), [&](const RatePlot* p) { return p->accessibleName() == name; });
        // A plot that is not found gives -1, which fails both checks below: it is not above 4 and
        // it is not 0.
        if (plot == plots.end())
            return -1;
        const QImage shown = (*plot)->grab().toImage();
        int red = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                // Takes shades of red but no pale colour: (200, 40, 40) counts, while white has
                // enough red and far too much green and blue.
                red += pixel.red() > 180 && pixel.green() < 90 && pixel.blue() < 90 ? 1 : 0;
            }
        return red;
    };
    EXPECT_GT(redPixels(QStringLiteral("CH1 rate")), 4);
    // CH3's rate climbs to 2000 at second 20 and falls back to 100 at second 39 with no loss
    // marked, so a fall alone must not be drawn as a loss.
    EXPECT_EQ(redPixels(QStringLiteral("CH3 rate")), 0);
}

// The services under the table are the current line's row's, named so by their
// label, which a screen reader reads with the table; none for a row without MPEG-TS.
TEST_F(MonitorWindowTest, ShowsTheServicesOfTheCurrentLinesRow)
{
    statuses[2].Payload = StreamPayload::MpegTs;
    statuses[2].Services.ProgramCount = 1;
    // A program finds its streams by first index and count: 0 and 1 here mean Streams[0] alone.
    // ProgramCount and StreamCount have to agree with the entries filled in.
    statuses[2].Services.Programs[0] = {.Number = 5, .PmtPid = 4096, .PcrPid = 256, .FirstStream = 0, .StreamCount = 1};
    statuses[2].Services.StreamCount = 1;
    statuses[2].Services.Streams[0] = {.Pid = 256, .Type = 0x02, .Packets = 10};
    open();
    // Found by its buddy and not by its text, since the text is what is being checked. With no
    // such label the empty text fails the comparisons.
    const auto label = [&] {
        for (const QLabel* label : window.findChildren<QLabel*>())
            if (label->buddy() == window.Services())
                return label->text();
        return QString();
    };
    // Nothing has been selected yet, so the services start with the first line's row.
    EXPECT_EQ(label(), QStringLiteral("Services of CH1: none announced"));
    EXPECT_EQ(window.Services()->model()->rowCount(), 0);

    window.Table()->setFocus();
    window.Table()->selectRow(2);
    EXPECT_EQ(label(), QStringLiteral("Services of CH3"));
    ASSERT_EQ(window.Services()->model()->rowCount(), 1);
    EXPECT_EQ(window.Services()->model()->index(0, ServicesTableModel::TypeColumn).data().toString(),
        QStringLiteral("0x02 (MPEG-2 video)"));

    // Sorted, the last line is another row's, and so are the services.
    window.Table()->sortByColumn(ChannelTableModel::DatagramsColumn, Qt::DescendingOrder);
    // Downwards the datagrams are 30, 10 and 0, so Ctrl+End lands on CH2's line.
    QTest::keyClick(window.Table(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(label(), QStringLiteral("Services of CH2: none announced"));

    // They follow the status as it is read.
    statuses[1] = statuses[2];
    // CH2 now has 30 datagrams like CH3, ahead of CH1's 10 in this sort, yet the services must
    // stay with CH2 without a key being pressed.
    window.StatusChanged();
    EXPECT_EQ(label(), QStringLiteral("Services of CH2"));
    EXPECT_EQ(window.Services()->model()->rowCount(), 1);
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(window.Services());
    // The name stays the same for any row; the row is told in the description.
    EXPECT_EQ(heard->text(QAccessible::Name), QStringLiteral("Services"));
    EXPECT_EQ(heard->text(QAccessible::Description), QStringLiteral("Services of CH2"));
}

TEST_F(MonitorWindowTest, SortsByAnyColumnFromTheKeyboard)
{
    open();
    window.Table()->setFocus();
    const auto sortBy = [&](const QString& title) {
        // The menu has to open without blocking, because the keys that answer it are sent after
        // this call returns.
        QTest::keyClick(window.Table(), Qt::Key_F10, Qt::ShiftModifier);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Returns false for the caller to assert on: gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        if (!menu)
            return false;
        // Down to the item and Enter, as a keyboard user does.
        for (int step = 0; step < 20 && (!menu->activeAction() || menu->activeAction()->text() != title); ++step)
            QTest::keyClick(menu, Qt::Key_Down);
        // The loop also gives up after 20 steps, so a title that is not in the menu ends here.
        if (!menu->activeAction() || menu->activeAction()->text() != title)
            return false;
        QTest::keyClick(menu, Qt::Key_Return);
        return true;
    };
    const auto firstLine = [&] { return window.Table()->model()->index(0, 0).data().toString(); };

    ASSERT_TRUE(sortBy(QStringLiteral("Sort by Datagrams")));
    // The first choice sorts upwards, which puts the row with no datagrams on top.
    EXPECT_EQ(firstLine(), QStringLiteral("CH2"));
    // The same column again turns the order round.
    ASSERT_TRUE(sortBy(QStringLiteral("Sort by Datagrams")));
    EXPECT_EQ(firstLine(), QStringLiteral("CH3"));
    // A newly chosen column starts upwards again, although the last sort ran downwards.
    ASSERT_TRUE(sortBy(QStringLiteral("Sort by Row")));
    EXPECT_EQ(firstLine(), QStringLiteral("CH1"));
}

TEST_F(MonitorWindowTest, ShowsTheLogFromTheStartAndFollowsItWhileOpen)
{
    log.Record(0, QStringLiteral("Join pressed"));
    log.Record(0, QStringLiteral("first datagram"));
    open();
    // The two lines above were recorded before the window opened and this one after, so both the
    // filling at opening and the following are tested.
    log.Record(1, QStringLiteral("Leave pressed"));

    const QStringList lines = window.Log()->toPlainText().split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    // Only the end is compared, because a time that changes with each run stands in front.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" CH1 Join pressed")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" CH1 first datagram")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" CH2 Leave pressed")));
    EXPECT_TRUE(window.Log()->isReadOnly());
}

TEST_F(MonitorWindowTest, ReadsTheStatusWhenItMovesOnWhileOpenAndNothingOnceClosed)
{
    open();
    const int readsAtOpen = reads;
    statuses[1].State = ChannelState::Joining;
    window.StatusChanged();
    // Asks for more reads, not for an exact number, so a refresh is free to read a row more than
    // once.
    EXPECT_GT(reads, readsAtOpen);
    EXPECT_EQ(window.Table()->model()->index(1, 1).data().toString(), QStringLiteral("Joining"));

    window.close();
    // Taken after close(), so reads made while closing do not count against the check.
    const int readsAtClose = reads;
    window.StatusChanged();
    log.Record(0, QStringLiteral("left"));
    EXPECT_EQ(reads, readsAtClose);
    // Closing empties the log view, and the line recorded since must not reach it.
    EXPECT_TRUE(window.Log()->toPlainText().isEmpty());
}

TEST_F(MonitorWindowTest, EachRowsPlotMovesWithItsLineWhenSorted)
{
    open();
    // Looks up the widget placed on a line of the table as it is sorted now; a line without a plot
    // gives an empty name.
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

    // Sorted downwards the rows are CH3, CH1, CH2, and each plot has to be found on its own row's
    // new line.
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
    // From SetUp's five samples: the newest is 400, the lowest 0 and the highest 400.
    const QString heard = QStringLiteral("400/s now; over the last 5 s lowest 0/s, highest 400/s");
    EXPECT_EQ((*first)->accessibleDescription(), heard);
    // A screen reader walking the table hears the same in the plot's cell.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(window.Table());
    EXPECT_EQ(table->tableInterface()->cellAt(0, ChannelTableModel::PlotColumn)->text(QAccessible::Name), heard);
}

// WCAG's contrast ratio of two colours, 1 to 21.
double contrast(QColor one, QColor other)
{
    const auto luminance = [](QColor colour) {
        const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    // The braces choose the overload that returns values. Called with two plain temporaries,
    // minmax would return references to them that outlive them.
    const auto [darker, lighter] = std::minmax({luminance(one), luminance(other)});
    // White on black gives 1.05 / 0.05 = 21, and two equal colours give 1.
    return (lighter + 0.05) / (darker + 0.05);
}

QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    // The selection is dark as well, so a line drawn in a dark colour would fade into it.
    dark.setColor(QPalette::Highlight, QColor(0x2a, 0x2a, 0x60));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    return dark;
}

TEST_F(MonitorWindowTest, TheRateLineStandsOutOnASelectedLineInALightAndADarkPalette)
{
    const auto start = RateSeries::Clock::now();
    // Carries on from SetUp's 0 to 400: second 5 gives 0, second 9 gives 400 and second 10 gives 0
    // again, up to the last second the series covers.
    for (int second = 5; second < RateSeries::Seconds; ++second)
        rates[0].Add(start + second * 1s, 100 * (second % 5));
    for (const bool darkened : {false, true}) {
        SCOPED_TRACE(darkened ? "dark" : "light");
        // The window is not closed between the passes, so the dark palette reaches one that is
        // already open.
        window.setPalette(darkened ? darkPalette() : QApplication::palette());
        open();
        window.Table()->selectRow(0);
        // A widget set on a cell is a child of the table's viewport, so its geometry can be used
        // below to cut the picture out of the viewport.
        QWidget* plot = window.Table()->indexWidget(window.Table()->model()->index(0, ChannelTableModel::PlotColumn));
        ASSERT_NE(plot, nullptr);
        // As the screen shows it: the selected cell beneath, the plot over it; the
        // peak's label above the line left out.
        const QImage shown = window.Table()
                                 ->viewport()
                                 ->grab(plot->geometry().adjusted(0, plot->fontMetrics().height() + 2, 0, 0))
                                 .toImage();
        QHash<QRgb, int> counts;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                ++counts[shown.pixel(x, y)];
        // The colour with the most pixels is taken as the background, so the test need not know
        // the highlight's exact shade.
        const QRgb background = std::max_element(counts.begin(), counts.end()).key();
        int standingOut = 0;
        // Adds up the pixels of each colour with a contrast of at least 3 to the background, the
        // least WCAG asks of graphics.
        for (auto count = counts.begin(); count != counts.end(); ++count)
            if (contrast(QColor(count.key()), QColor(background)) >= 3)
                standingOut += count.value();
        // The line zigzags between 0 and 400/s across the whole plot.
        EXPECT_GE(standingOut, plot->width());
    }
}

} // namespace
