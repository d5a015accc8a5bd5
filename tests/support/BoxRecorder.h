#pragma once

#include "ui/Application.h"

#include <condition_variable>
#include <mutex>
#include <vector>

// Records every message box instead of showing it, and answers OK at once.
class BoxRecorder {
public:
    BoxRecorder();
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<MessageBoxRequest> Boxes() const;
    void Clear();
    // From Hold on, every box stays open (its caller waits) until Answer.
    void Hold();
    void Answer();

private:
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    bool holding_ = false;
    std::vector<MessageBoxRequest> boxes_;
};
