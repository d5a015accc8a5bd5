// The main window while a worker's error box is open, on Qt's offscreen
// platform: the keyboard goes back to the box, and screen readers hear the
// window's fields and buttons as unavailable, without their enabled state changing.

#include "support/Kernel.h"
#include "ui/Application.h"
#include "ui/Main_Form.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

QMessageBox* openBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

bool heardAsUnavailable(QWidget* widget)
{
    return QAccessible::queryAccessibleInterface(widget)->state().disabled;
}

class BlockedWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        worker = std::thread([this] {
            Application->MessageBox("Join failed with error:19\nNo such device", "Join Error", MB_ICONERROR);
            answered = true;
        });
        ASSERT_TRUE(WaitUntil([&] { return (box = openBox()) != nullptr && QApplication::activeWindow() == box; }));
    }
    void TearDown() override
    {
        if (QMessageBox* open = openBox())
            open->button(QMessageBox::Ok)->click();
        worker.join();
    }

    TMainForm form;
    QMessageBox* box = nullptr;
    std::atomic<bool> answered{false};
    std::thread worker;
};

TEST_F(BlockedWindowTest, TheWindowActivatedHandsTheKeyboardBackAndReturnAnswersTheBox)
{
    // What a window manager does on a click on the window.
    form.activateWindow();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == box; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(WaitUntil([&] { return answered.load(); }));
}

TEST_F(BlockedWindowTest, ScreenReadersHearTheControlsUnavailableUntilTheBoxIsAnswered)
{
    const TMainForm::Row& row = form.Rows()[0];
    for (QWidget* control : {static_cast<QWidget*>(row.Address), static_cast<QWidget*>(row.Join)}) {
        SCOPED_TRACE(control->accessibleName().toStdString());
        EXPECT_TRUE(control->isEnabled());
        EXPECT_TRUE(heardAsUnavailable(control));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(control)->actionInterface(), nullptr);
    }
    EXPECT_FALSE(heardAsUnavailable(box->button(QMessageBox::Ok)));
    // What the window's text says stays readable.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row.Join)->text(QAccessible::Name), row.Join->accessibleName());

    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(WaitUntil([&] { return answered.load(); }));
    EXPECT_FALSE(heardAsUnavailable(row.Address));
    EXPECT_FALSE(heardAsUnavailable(row.Join));
    EXPECT_NE(QAccessible::queryAccessibleInterface(row.Join)->actionInterface(), nullptr);
    // Leave was and stays disabled: its own state, not the box's.
    EXPECT_TRUE(heardAsUnavailable(row.Leave));
}

TEST_F(BlockedWindowTest, TheBoxHasATitleAndACloseButtonOnly)
{
    const Qt::WindowFlags flags = box->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags.testFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
}

} // namespace
