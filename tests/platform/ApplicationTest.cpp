/*
 * Checks that message boxes block the thread that asks for them, can be answered in any order and
 * show their text unchanged, and that exceptions become boxes. In most tests a second thread calls
 * MessageBox while the main thread waits for the box, finds it by caption, inspects it and clicks
 * Ok; atomic flags tell when the caller was released. A box left open would keep its caller
 * blocked, so dismissAll comes before the threads are joined.
 */
#include "platform/Application.h"
#include "support/BoxRecorder.h"
#include "support/Kernel.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

std::vector<QMessageBox*> openBoxes()
{
    // A fresh snapshot of the visible boxes, so a caller can close them while walking the list.
    // The pointers should not be kept across a wait, since an answered box may be gone by then.
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

void dismissAll()
{
    for (QMessageBox* box : openBoxes())
        box->button(QMessageBox::Ok)->click();
}

QMessageBox* boxWithCaption(const QString& caption)
{
    // Null while no such box is visible, which lets the tests poll with it. The caption is the
    // only key, so boxes open together need different ones.
    for (QMessageBox* box : openBoxes())
        if (box->windowTitle() == caption)
            return box;
    return nullptr;
}

// A click as the window system delivers it, through Qt's modality checks.
void clickAsAPerson(QWidget* widget)
{
    QWidget* window = widget->window();
    // Sent to the native window rather than the widget, because calling click() on a button would
    // bypass modality. The window must have been shown, as it has no handle before that.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
}

TEST(MessageBox, FromAnotherThreadShowsAnErrorBoxAndWaitsForIt)
{
    std::atomic<bool> answered{false};
    std::thread caller([&] {
        Application->MessageBox("Listen bind() ErrorCode:98\nAddress already in use", "bind() Error", MB_ICONERROR);
        answered = true;
    });

    // Not an ASSERT: returning here would destroy a thread that is still joinable, which ends the
    // whole process.
    EXPECT_TRUE(WaitUntil([] { return boxWithCaption("bind() Error") != nullptr; }));
    if (QMessageBox* box = boxWithCaption("bind() Error")) {
        EXPECT_EQ(box->text(), "Listen bind() ErrorCode:98\nAddress already in use");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->buttons().size(), 1);
        // The flag is set only after MessageBox returns, so false here shows that the caller is
        // still waiting on the open box.
        EXPECT_FALSE(answered);
        box->button(QMessageBox::Ok)->click();
        EXPECT_TRUE(WaitUntil([&] { return answered.load(); }));
    }
    dismissAll();
    caller.join();
}

TEST(MessageBox, ShowsTypedTextAsItIsNeverAsMarkup)
{
    const char* typed = "'<b>eth0</b><img src=\"/etc/x\">' は整数ではありません.";
    std::thread caller([&] { Application->MessageBox(typed, "Velmira", MB_ICONERROR); });
    EXPECT_TRUE(WaitUntil([] { return boxWithCaption("Velmira") != nullptr; }));
    if (QMessageBox* box = boxWithCaption("Velmira")) {
        // The text reads back the same in either format, so this is the check that proves the tags
        // are not rendered.
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->text(), QString::fromUtf8(typed));
    }
    dismissAll();
    caller.join();
}

TEST(MessageBox, BoxesOfSeveralThreadsAreDismissedIndependently)
{
    std::atomic<bool> firstAnswered{false};
    std::atomic<bool> secondAnswered{false};
    std::thread first([&] {
        Application->MessageBox("first", "First Error", MB_ICONERROR);
        firstAnswered = true;
    });
    std::thread second([&] {
        Application->MessageBox("second", "Second Error", MB_ICONERROR);
        secondAnswered = true;
    });
    // The threads race to open their boxes, so the test waits for both and relies on no order
    // between them.
    EXPECT_TRUE(WaitUntil([] { return openBoxes().size() == 2; }));

    // The later box closed first must not wait for the earlier one, whichever
    // was opened first.
    if (QMessageBox* box = boxWithCaption("Second Error"))
        box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(WaitUntil([&] { return secondAnswered.load(); }));
    EXPECT_FALSE(firstAnswered);
    if (QMessageBox* box = boxWithCaption("First Error"))
        box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(WaitUntil([&] { return firstAnswered.load(); }));
    dismissAll();
    first.join();
    second.join();
}

TEST(MessageBox, BoxesAreAnsweredInAnyOrderWhileTheMainWindowTakesNoInput)
{
    QPushButton* mainWindow = nullptr;
    Application->CreateForm(mainWindow);
    mainWindow->show();
    int mainWindowClicks = 0;
    QObject::connect(mainWindow, &QPushButton::clicked, [&] { ++mainWindowClicks; });
    std::atomic<bool> olderAnswered{false};
    std::atomic<bool> newerAnswered{false};
    std::thread older([&] {
        Application->MessageBox("older", "Older Error", MB_ICONERROR);
        olderAnswered = true;
    });
    // Waiting here before the second thread starts fixes which box is the older.
    ASSERT_TRUE(WaitUntil([] { return boxWithCaption("Older Error") != nullptr; }));
    std::thread newer([&] {
        Application->MessageBox("newer", "Newer Error", MB_ICONERROR);
        newerAnswered = true;
    });
    EXPECT_TRUE(WaitUntil([] { return boxWithCaption("Newer Error") != nullptr; }));
    for (QMessageBox* box : openBoxes()) {
        EXPECT_EQ(box->parentWidget(), mainWindow);
        EXPECT_TRUE(mainWindow->isEnabled()); // not greyed
    }

    // Must be swallowed while both boxes are open; the click after the older box closes must be
    // too, as the newer one still blocks the window.
    clickAsAPerson(mainWindow);
    if (QMessageBox* box = boxWithCaption("Older Error"))
        clickAsAPerson(box->button(QMessageBox::Ok));
    EXPECT_TRUE(WaitUntil([&] { return olderAnswered.load(); }));
    EXPECT_FALSE(newerAnswered);
    clickAsAPerson(mainWindow);
    if (QMessageBox* box = boxWithCaption("Newer Error"))
        clickAsAPerson(box->button(QMessageBox::Ok));
    EXPECT_TRUE(WaitUntil([&] { return newerAnswered.load(); }));
    EXPECT_EQ(mainWindowClicks, 0);
    // The same click now counts, which shows that the earlier zero came from the open boxes and
    // not from clicks that missed.
    clickAsAPerson(mainWindow);
    EXPECT_EQ(mainWindowClicks, 1);

    dismissAll();
    older.join();
    newer.join();
    // Deleted last, because it is the parent of the boxes and a Qt parent deletes its children.
    delete mainWindow;
}

TEST(MessageBox, OnTheMainThreadWaitsForItsBox)
{
    // Queued before the call below, which blocks this thread; the click runs from the event loop
    // that turns while the box is open.
    QMetaObject::invokeMethod(
        Application,
        [] {
            if (QMessageBox* box = boxWithCaption("WAStartup() Error"))
                box->button(QMessageBox::Ok)->click();
        },
        Qt::QueuedConnection);
    // Returns only once the queued click has closed the box.
    Application->MessageBox("WSAStartup() failed with error:10091\n(null)", "WAStartup() Error", MB_ICONERROR);
    EXPECT_EQ(boxWithCaption("WAStartup() Error"), nullptr);
}

TEST(ShowException, ShowsTheMessageWithAFullStopUnderTheTitle)
{
    BoxRecorder boxes;
    Application->HandleEvent([] { throw Exception("'eth0' は整数ではありません"); });
    // An empty message stays empty instead of becoming a lone full stop, and the next one, which
    // already ends in a stop, gets no second.
    Application->ShowException(Exception(""));
    Application->ShowException(Exception("Already ends."));

    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].Text, "'eth0' は整数ではありません.");
    EXPECT_EQ(shown[0].Caption, "Velmira");
    EXPECT_EQ(shown[0].Flags, MB_ICONERROR);
    EXPECT_EQ(shown[1].Text, "");
    EXPECT_EQ(shown[2].Text, "Already ends.");
}

} // namespace
