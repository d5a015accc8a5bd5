#pragma once

#include "support/BoxRecorder.h"
#include "ui/Main_Form.h"

#include <chrono>
#include <thread>

// The real window, shown, with its boxes recorded. Rows a test leaves joined are
// stopped before the window goes.
struct ShownWindow {
    ShownWindow()
    {
        // Runtimes that start a helper thread along with the first thread
        // (ThreadSanitizer's) do so now, before any thread count is taken.
        std::thread([] {}).join();
        Form.show();
    }
    ~ShownWindow() { TThread::TerminateAllAndWait(std::chrono::seconds(10)); }
    ShownWindow(const ShownWindow&) = delete;
    ShownWindow& operator=(const ShownWindow&) = delete;

    BoxRecorder Boxes;
    TMainForm Form;
};
