// The monitor window reached from the real main window: the View menu, its
// shortcut and the status lights open one window, read as a table of the rows.

#include "ui/ChannelTableView.h"
#include "ui/Main_Form.h"
#include "ui/MonitorWindow.h"

#include <QAccessible>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class ChannelMonitorTest : public testing::Test {
protected:
    void SetUp() override
    {
        // gtest builds a new fixture for each test, so each starts with a main window from which
        // no monitor has been opened yet.
        form = std::make_unique<TMainForm>();
        form->show();
        // Shortcuts and window raising depend on which window is active, so the test body must not
        // start earlier. A failure here ends the set-up, and gtest then skips the body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // Searches the form's object tree, so it finds a monitor only when the form or one of its
    // children owns it, and gives null until one has been made.
    MonitorWindow* monitor() const { return form->findChild<MonitorWindow*>(); }

    std::unique_ptr<TMainForm> form;
};

TEST_F(ChannelMonitorTest, ViewIsBetweenFileAndHelpWithChannelsAsItsOneItem)
{
    // Whole lists are compared, so an extra menu or another order fails as well as a missing one.
    EXPECT_EQ(form->menuBar()->actions(),
        (QList<QAction*>{form->N1->menuAction(), form->View1->menuAction(), form->Help1->menuAction()}));
    EXPECT_EQ(form->View1->title(), "&View");
    EXPECT_EQ(form->View1->actions(), QList<QAction*>{form->Channels1});
    EXPECT_EQ(form->Channels1->text(), "&Channels");
    EXPECT_EQ(form->Channels1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
    EXPECT_EQ(form->N1->actions(), QList<QAction*>{form->File1});
    // Nothing is made before it is asked for.
    EXPECT_EQ(monitor(), nullptr);
}

struct Opening {
    const char* name;
    // Takes the form as an argument because the parameters are made before any fixture has a form.
    std::function<void(TMainForm&)> open;

    // gtest finds this by argument lookup and prints the name in failure messages instead of the
    // object's raw bytes.
    friend void PrintTo(const Opening& param, std::ostream* out) { *out << param.name; }
};

class OpeningTheMonitor : public ChannelMonitorTest, public testing::WithParamInterface<Opening> { };

TEST_P(OpeningTheMonitor, OpensOneWindowAndASecondOpeningRaisesIt)
{
    GetParam().open(*form);
    MonitorWindow* window = monitor();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Velmira \u2014 Channels"));
    EXPECT_FALSE(window->isModal());

    // The main window goes in front first. Otherwise the monitor would still be active from the
    // first opening, and the wait after the second would prove nothing.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    GetParam().open(*form);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    // Comparing with a list of the one known pointer rules out both a second window and a
    // replacement.
    EXPECT_EQ(form->findChildren<MonitorWindow*>(), QList<MonitorWindow*>{window});

    // Closed, it is the same window that opens again.
    window->close();
    // The pointer is still used after the close, so closing must hide the monitor and not delete
    // it.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    GetParam().open(*form);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(form->findChildren<MonitorWindow*>(), QList<MonitorWindow*>{window});
}

INSTANTIATE_TEST_SUITE_P(Ways, OpeningTheMonitor,
    testing::Values(Opening{"ViewChannels", [](TMainForm& form) { form.Channels1->trigger(); }},
        Opening{"CtrlM",
            [](TMainForm& form) { QTest::keyClick(form.Group2_SRC_Address_Edit, Qt::Key_M, Qt::ControlModifier); }},
        Opening{"DoubleClickOnARowsLight",
            [](TMainForm& form) { QTest::mouseDClick(form.Status().Light(2), Qt::LeftButton); }}),
    [](const testing::TestParamInfo<Opening>& info) { return info.param.name; });

TEST_F(ChannelMonitorTest, AScreenReaderReadsTheTableOfTheThreeRows)
{
    form->Channels1->trigger();
    ASSERT_NE(monitor(), nullptr);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(monitor()->Table());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    ASSERT_NE(table->tableInterface(), nullptr);
    EXPECT_EQ(table->tableInterface()->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        // Table rows count from 0 and captions from 1, so row 0 reads "CH1" and row 2 reads "CH3".
        // Column 1 reads "Idle" in each row because nothing has been joined.
        EXPECT_EQ(table->tableInterface()->cellAt(row, 0)->text(QAccessible::Name), QString("CH%1").arg(row + 1));
        EXPECT_EQ(table->tableInterface()->cellAt(row, 1)->text(QAccessible::Name), "Idle");
    }
}

} // namespace
