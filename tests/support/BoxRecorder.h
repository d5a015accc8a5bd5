#pragma once

#include "platform/Application.h"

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

private:
    mutable std::mutex mutex_;
    std::vector<MessageBoxRequest> boxes_;
};
