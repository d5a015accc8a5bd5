#include "ui/Application.h"
#include "support/BoxRecorder.h"
#include "support/Kernel.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

std::vector<QMessageBox*> openBoxes()
{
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
    for (QMessageBox* box : openBoxes())
        if (box->windowTitle() == caption)
            return box;
    return nullptr;
}

// A click as the window system delivers it, through Qt's modality checks.
void clickAsAPerson(QWidget* widget)
{
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, widget->rect().center()));
}

// A box asked for by a thread of its own. Its box is looked for by caption; one
// that does not appear fails the test at once instead of leaving it hanging.
class BoxFromThread {
public:
    BoxFromThread(std::string text, std::string caption)
        : caption_(QString::fromStdString(caption))
        , answered_(std::make_shared<std::atomic<bool>>(false))
        , thread_([text = std::move(text), caption = std::move(caption), answered = answered_] {
            Application->MessageBox(text.c_str(), caption.c_str(), MB_ICONERROR);
            *answered = true;
        })
    {
    }
    // Dismisses whatever is still open; a thread whose box never came is left
    // behind with a failure rather than waited for.
    ~BoxFromThread()
    {
        dismissAll();
        if (WaitUntil([&] { return Answered(); }))
            thread_.join();
        else {
            ADD_FAILURE() << "the box \"" << caption_.toStdString() << "\" never appeared; its thread is left behind";
            thread_.detach();
        }
    }
    BoxFromThread(const BoxFromThread&) = delete;
    BoxFromThread& operator=(const BoxFromThread&) = delete;

    // The box once it is shown; null, with a failure, when it is not.
    QMessageBox* Box() const
    {
        QMessageBox* box = nullptr;
        EXPECT_TRUE(WaitUntil([&] { return (box = boxWithCaption(caption_)) != nullptr; }))
            << "no box \"" << caption_.toStdString() << "\"";
        return box;
    }
    void ClickOk() const
    {
        if (QMessageBox* box = Box())
            box->button(QMessageBox::Ok)->click();
    }
    bool Answered() const { return answered_->load(); }

private:
    const QString caption_;
    // Shared with the thread, which may outlive this when its box never came.
    const std::shared_ptr<std::atomic<bool>> answered_;
    std::thread thread_;
};

TEST(MessageBox, FromAnotherThreadShowsAnErrorBoxAndWaitsForIt)
{
    const BoxFromThread caller("Listen bind() ErrorCode:98\nAddress already in use", "bind() Error");

    QMessageBox* box = caller.Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Listen bind() ErrorCode:98\nAddress already in use");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_FALSE(caller.Answered());
    caller.ClickOk();
    EXPECT_TRUE(WaitUntil([&] { return caller.Answered(); }));
}

TEST(MessageBox, ShowsTypedTextAsItIsNeverAsMarkup)
{
    const char* typed = "'<b>eth0</b><img src=\"/etc/x\">' は整数ではありません.";
    const BoxFromThread caller(typed, "Velmira");

    QMessageBox* box = caller.Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QString::fromUtf8(typed));
}

TEST(MessageBox, BoxesOfSeveralThreadsAreDismissedIndependently)
{
    const BoxFromThread first("first", "First Error");
    const BoxFromThread second("second", "Second Error");
    EXPECT_TRUE(WaitUntil([] { return openBoxes().size() == 2; }));

    // The later box closed first must not wait for the earlier one, whichever
    // was opened first.
    second.ClickOk();
    EXPECT_TRUE(WaitUntil([&] { return second.Answered(); }));
    EXPECT_FALSE(first.Answered());
    first.ClickOk();
    EXPECT_TRUE(WaitUntil([&] { return first.Answered(); }));
}

TEST(MessageBox, BoxesAreAnsweredInAnyOrderWhileTheMainWindowTakesNoInput)
{
    QPushButton* mainWindow = nullptr;
    Application->CreateForm(mainWindow);
    const std::unique_ptr<QPushButton> owned(mainWindow);
    mainWindow->show();
    int mainWindowClicks = 0;
    QObject::connect(mainWindow, &QPushButton::clicked, [&] { ++mainWindowClicks; });
    const BoxFromThread older("older", "Older Error");
    ASSERT_NE(older.Box(), nullptr);
    const BoxFromThread newer("newer", "Newer Error");
    ASSERT_NE(newer.Box(), nullptr);
    for (QMessageBox* box : openBoxes()) {
        EXPECT_EQ(box->parentWidget(), mainWindow);
        EXPECT_TRUE(mainWindow->isEnabled()); // not greyed
    }

    clickAsAPerson(mainWindow);
    clickAsAPerson(older.Box()->button(QMessageBox::Ok));
    EXPECT_TRUE(WaitUntil([&] { return older.Answered(); }));
    EXPECT_FALSE(newer.Answered());
    clickAsAPerson(mainWindow);
    clickAsAPerson(newer.Box()->button(QMessageBox::Ok));
    EXPECT_TRUE(WaitUntil([&] { return newer.Answered(); }));
    EXPECT_EQ(mainWindowClicks, 0);
    clickAsAPerson(mainWindow);
    EXPECT_EQ(mainWindowClicks, 1);
}

TEST(MessageBox, OnTheMainThreadWaitsForItsBox)
{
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
