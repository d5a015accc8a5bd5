#pragma once

#include "platform/HandOver.h"
#include "platform/ThreadHost.h"

#include <functional>
#include <string>
#include <thread>

// The thread host of the headless face, over a QCoreApplication: no window and no
// display. A worker's box becomes one line "Caption: Text" on standard error,
// written on the main thread so lines never interleave; the worker goes on at once.
class HeadlessHost : public ThreadHost {
public:
    // Made on the main thread once the QCoreApplication exists.
    HeadlessHost() = default;

    void RunOnMainThread(const std::function<void()>& method) override { handOver_.Run(method); }
    void PostToMainThread(std::function<void()> method) override { handOver_.Post(std::move(method)); }
    int MessageBox(const char* text, const char* caption, unsigned flags) override;

    // Called on the main thread for each box, after its line, with the thread
    // that asked for it and the line.
    std::function<void(std::thread::id asking, const std::string& line)> OnBox;

private:
    MainThreadHandOver handOver_;
};
