#pragma once

#include "platform/HandOver.h"
#include "platform/Strings.h"
#include "platform/ThreadHost.h"

#include <QApplication>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

class QWidget;

// One message box as the program asked for it.
struct MessageBoxRequest {
    std::string Text;
    std::string Caption;
    unsigned Flags;
    std::thread::id CallingThread;
    // When the box was asked for: right after the call that failed.
    std::chrono::system_clock::time_point At;
};

// The application object: the Qt application, its main window and its message
// boxes. There is one, reached through the global Application.
class TApplication : public QApplication, public ThreadHost {
public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void Initialize();

    // Creates the main window; Run shows it.
    template <class Form> void CreateForm(Form*& reference)
    {
        reference = new Form();
        mainForm_ = reference;
    }

    // Runs the event loop until the main window closes, then stops the threads
    // still running and waits a bounded time for them to end. When one has not
    // ended by then, it says so on standard error and ends the process with
    // status 0 without returning.
    void Run();
    // Ends the event loop once it runs.
    void Terminate();

    // Shows a box and waits until it is dismissed. Callable from any thread: the
    // box is shown on the main thread, owned by the main window, and only the
    // calling thread waits for it. While any box is open no other window takes
    // input, yet the boxes themselves can be answered in any order. While the
    // program is closing, the box is written as one line on standard error
    // instead, since its owner is about to go. A window of the program that
    // becomes active while boxes are open hands the keyboard back to the latest
    // box, and screen readers hear its fields and buttons as unavailable.
    int MessageBox(const char* text, const char* caption, unsigned flags) override;
    void ShowException(const Exception& exception);

    // Runs the method on the main thread and waits for it; at once on the main thread.
    void RunOnMainThread(const std::function<void()>& method) override { handOver_.Run(method); }
    void PostToMainThread(std::function<void()> method) override { handOver_.Post(std::move(method)); }

    // Runs an event handler with the application's default exception handling:
    // an Exception it throws is shown with ShowException.
    void HandleEvent(const std::function<void()>& handler);

    // Whether a box keeps the object's window from taking input now.
    bool InputBlockedFor(const QObject& object) const;

    QString Title = QStringLiteral("Velmira");

    // Test seam: while set, boxes go to this function on the calling thread
    // instead of the screen, and its answer is the box's result. Set and cleared
    // only while no other thread runs.
    std::function<int(const MessageBoxRequest&)> MessageBoxSeam;

    // Called on the main thread as each box is shown, whichever thread asked for it.
    std::function<void(const MessageBoxRequest&)> OnBoxShown;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    // Stops the threads still running and waits a bounded time for them.
    void StopThreads();
    int showBoxOnMainThread(const MessageBoxRequest& request);
    void openBox(const MessageBoxRequest& request, const std::function<void()>& dismissed);
    void closeBox(QWidget* box);
    void activateLatestBox();

    MainThreadHandOver handOver_;
    QPointer<QWidget> mainForm_;
    // Boxes shown and not yet answered, the latest last; main thread only.
    std::vector<QWidget*> openBoxes_;
    // Set while the threads are stopped at the end; read by any thread's box.
    std::atomic<bool> closing_{false};
};

extern TApplication* Application;
