/*
 * Hooks into Application's message boxes, storing each request and answering IDOK, with one mutex
 * guarding the list and the hold flag.
 */
#include "BoxRecorder.h"

BoxRecorder::BoxRecorder()
{
    Application->MessageBoxSeam = [this](const MessageBoxRequest& request) {
        std::unique_lock lock(mutex_);
        boxes_.push_back(request);
        // The request is stored first, so Boxes shows a held box; waiting releases the mutex,
        // which Answer needs.
        answered_.wait(lock, [this] { return !holding_; });
        return IDOK;
    };
}

BoxRecorder::~BoxRecorder()
{
    Answer();
    Application->MessageBoxSeam = nullptr;
}

std::vector<MessageBoxRequest> BoxRecorder::Boxes() const
{
    const std::lock_guard lock(mutex_);
    return boxes_;
}

void BoxRecorder::Clear()
{
    const std::lock_guard lock(mutex_);
    boxes_.clear();
}

void BoxRecorder::Hold()
{
    const std::lock_guard lock(mutex_);
    holding_ = true;
}

void BoxRecorder::Answer()
{
    const std::lock_guard lock(mutex_);
    holding_ = false;
    answered_.notify_all();
}
