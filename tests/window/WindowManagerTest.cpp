// The windows and boxes under a real window manager: openbox on a virtual
// display of 1600 x 1000 at QT_SCALE_FACTOR=2, so the program sees a screen of
// 800 x 500. A click or a key here goes through X and openbox, as a person's does.

#include "OpenboxDesktop.h"
#include "support/Kernel.h"
#include "support/Require.h"
#include "ui/Application.h"
#include "ui/Main_Form.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr int scale = 2;
// Before main() makes the application, which connects to the display once.
OpenboxDesktop desktop(1600, 1000, scale);

QString describe(const QRect& rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QMessageBox* openBox(const QString& caption)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible() && box->windowTitle() == caption)
            return box;
    return nullptr;
}

// A box a worker's thread asks for, as a failed join does; closed at the end
// whatever the test left open.
class BoxFromThread {
public:
    explicit BoxFromThread(const char* caption)
        : caption_(QString::fromLatin1(caption))
        , thread_([this, caption] {
            Application->MessageBox("Join failed with error:19\nNo such device", caption, MB_ICONERROR);
            answered_ = true;
        })
    {
    }
    ~BoxFromThread()
    {
        if (QMessageBox* box = openBox(caption_))
            box->button(QMessageBox::Ok)->click();
        thread_.join();
    }
    BoxFromThread(const BoxFromThread&) = delete;
    BoxFromThread& operator=(const BoxFromThread&) = delete;

    // The box once shown and active; null when it does not come.
    QMessageBox* ShownAndActive() const
    {
        QMessageBox* box = nullptr;
        WaitUntil([&] { return (box = openBox(caption_)) && QApplication::activeWindow() == box; });
        return QApplication::activeWindow() == box ? box : nullptr;
    }
    bool Answered() const { return answered_; }

private:
    const QString caption_;
    std::atomic<bool> answered_{false};
    std::thread thread_;
};

// Counts the times a window became the active one.
class Activations : public QObject {
public:
    explicit Activations(QWidget& window) { window.installEventFilter(this); }
    int Count() const { return count_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count_ += event->type() == QEvent::WindowActivate;
        return false;
    }

private:
    int count_ = 0;
};

// A point of a widget in the display's own pixels, as xdotool takes it.
std::string nativePoint(const QWidget& widget)
{
    const QPoint point = widget.mapToGlobal(widget.rect().center()) * scale;
    return std::to_string(point.x()) + " " + std::to_string(point.y());
}

class UnderOpenbox : public testing::Test {
protected:
    void SetUp() override
    {
        SKIP_OR_FAIL_IF(desktop.Missing());
        // Made as the program makes it, so the boxes are owned by it.
        TMainForm* created = nullptr;
        Application->CreateForm(created);
        form.reset(created);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    // The frame once the window manager framed the window and the program placed
    // it where expected (it moves once more when the frame turns out other than
    // estimated); the last frame seen when that does not come.
    static QRect placedFrame(QWidget& window, const std::function<bool(const QRect&)>& expected)
    {
        WaitUntil([&] { return !window.windowHandle()->frameMargins().isNull() && expected(window.frameGeometry()); });
        return window.frameGeometry();
    }

    std::unique_ptr<TMainForm> form;
};

TEST_F(UnderOpenbox, AClickOnTheBlockedWindowGivesTheKeyboardBackToTheLatestBox)
{
    const BoxFromThread older("bind() Error");
    ASSERT_NE(older.ShownAndActive(), nullptr);
    const BoxFromThread newer("Join Error");
    ASSERT_NE(newer.ShownAndActive(), nullptr);

    const Activations formActivations(*form);
    OnDesktop("xdotool mousemove --sync " + nativePoint(*form->Rows()[0].Address) + " click 1");
    // Openbox gives the clicked window the focus; the program hands it back.
    ASSERT_TRUE(WaitUntil([&] { return formActivations.Count() > 0; })) << "openbox never activated the window";
    ASSERT_NE(newer.ShownAndActive(), nullptr);

    OnDesktop("xdotool key Return");
    EXPECT_TRUE(WaitUntil([&] { return newer.Answered(); }));
    EXPECT_FALSE(older.Answered());
    EXPECT_TRUE(form->Rows()[0].Address->text().isEmpty());
}

TEST_F(UnderOpenbox, ABoxAsksForATitleAndACloseButtonOnly)
{
    const BoxFromThread caller("Join Error");
    QMessageBox* box = caller.ShownAndActive();
    ASSERT_NE(box, nullptr);

    // What the box asks every window manager for: flags, functions, decorations.
    const std::string hints = OnDesktop("xprop -id " + std::to_string(box->winId()) + " _MOTIF_WM_HINTS");
    unsigned flags = 0;
    unsigned functions = 0;
    unsigned decorations = 0;
    ASSERT_EQ(
        std::sscanf(hints.c_str(), "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = %x, %x, %x", &flags, &functions, &decorations),
        3)
        << hints;
    constexpr unsigned functionsGiven = 1, decorationsGiven = 2;
    constexpr unsigned all = 0x1, closeFunction = 0x20, titleDecoration = 0x8;
    constexpr unsigned minimise = 0x8, maximise = 0x10, minimiseButton = 0x20, maximiseButton = 0x40;
    ASSERT_EQ(flags & (functionsGiven | decorationsGiven), functionsGiven | decorationsGiven) << hints;
    EXPECT_EQ(functions & (all | minimise | maximise), 0u) << hints;
    EXPECT_EQ(functions & closeFunction, closeFunction) << hints;
    EXPECT_EQ(decorations & (all | minimiseButton | maximiseButton), 0u) << hints;
    EXPECT_EQ(decorations & titleDecoration, titleDecoration) << hints;
}

// Openbox ignores the hints' minimise and maximise bits; what it grants is
// what its menu, its keys and its buttons do. Its title bar may still draw a
// maximise button beside the minimise one, disabled, and in some themes alike.
TEST_F(UnderOpenbox, OpenboxLetsABoxBeMovedAndClosedButNeverMaximised)
{
    const BoxFromThread caller("Join Error");
    QMessageBox* box = caller.ShownAndActive();
    ASSERT_NE(box, nullptr);

    const std::string granted = OnDesktop("xprop -id " + std::to_string(box->winId()) + " _NET_WM_ALLOWED_ACTIONS");
    const std::string::size_type list = granted.find(" = ");
    ASSERT_NE(list, std::string::npos) << granted;
    std::set<std::string> actions;
    std::istringstream names(granted.substr(list + 3));
    for (std::string name; std::getline(names >> std::ws, name, ',');)
        actions.insert(name.substr(0, name.find_last_not_of(" \n") + 1));

    const struct {
        const char* action;
        bool granted;
    } expected[] = {
        {"_NET_WM_ACTION_CLOSE", true},
        {"_NET_WM_ACTION_MOVE", true},
        {"_NET_WM_ACTION_RESIZE", false},
        {"_NET_WM_ACTION_MAXIMIZE_HORZ", false},
        {"_NET_WM_ACTION_MAXIMIZE_VERT", false},
    };
    for (const auto& [action, grantedAction] : expected)
        EXPECT_EQ(actions.count(action) == 1, grantedAction) << action << " in " << granted;
}

// Openbox offers minimise for every dialog, whatever the hints say; it then
// minimises the window the box is transient for, and the box with it, so a box
// never hides alone while its window stays blocked.
TEST_F(UnderOpenbox, MinimisingABoxTakesItsWindowAlongAndRestoringTheWindowBringsTheBoxBack)
{
    const BoxFromThread caller("Join Error");
    QMessageBox* box = caller.ShownAndActive();
    ASSERT_NE(box, nullptr);
    const auto iconic = [](const QWidget& window) {
        return OnDesktop("xprop -id " + std::to_string(window.winId()) + " WM_STATE").find("window state: Iconic")
            != std::string::npos;
    };

    OnDesktop("xdotool windowminimize " + std::to_string(box->winId()));
    EXPECT_TRUE(WaitUntil([&] { return iconic(*box) && iconic(*form); }))
        << "the box and its window: " << iconic(*box) << " " << iconic(*form);

    OnDesktop("xdotool windowactivate " + std::to_string(form->winId()));
    EXPECT_TRUE(WaitUntil([&] { return !iconic(*box) && !iconic(*form); }));
    EXPECT_EQ(caller.ShownAndActive(), box);
    EXPECT_FALSE(caller.Answered());
}

TEST_F(UnderOpenbox, BothWindowsOpenByTheirFramesInsideTheFreeArea)
{
    const QRect area = form->screen()->availableGeometry();
    ASSERT_EQ(area.size(), QSize(800, 500));
    // Wider than the screen: the left edge and the menu show.
    const QRect formFrame = placedFrame(*form, [&](const QRect& frame) {
        return frame.left() == area.left() && frame.top() >= area.top() && frame.bottom() <= area.bottom();
    });
    EXPECT_EQ(formFrame.left(), area.left()) << describe(formFrame).toStdString();
    EXPECT_GE(formFrame.top(), area.top()) << describe(formFrame).toStdString();
    EXPECT_LE(formFrame.bottom(), area.bottom()) << describe(formFrame).toStdString();

    form->Channels1Click(nullptr);
    MonitorWindow* monitor = form->Monitor();
    ASSERT_NE(monitor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(monitor));
    const QRect monitorFrame = placedFrame(*monitor, [&](const QRect& frame) { return area.contains(frame); });
    EXPECT_TRUE(area.contains(monitorFrame)) << describe(monitorFrame).toStdString();
    EXPECT_GT(monitorFrame.height(), monitor->height()) << "no title bar counted";
}

} // namespace

// On a real X display Qt's platform opens a D-Bus connection (for the screen
// reader bridge), and libdbus keeps a buffer it never frees; it is no allocation of
// ours, so LeakSanitizer leaves it out. Read only by builds with AddressSanitizer.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
