#include "BoxRecorder.h"

BoxRecorder::BoxRecorder()
{
    Application->MessageBoxSeam = [this](const MessageBoxRequest& request) {
        const std::lock_guard lock(mutex_);
        boxes_.push_back(request);
        return IDOK;
    };
}

BoxRecorder::~BoxRecorder()
{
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
