/*
 * A one-way latch: released_ is never reset here, so a wait that begins after the signal returns
 * true at once.
 */
#include "PortRelease.h"

#include <chrono>

void PortRelease::Signal()
{
    const std::lock_guard lock(mutex_);
    released_ = true;
    signalled_.notify_all();
}

bool PortRelease::WaitUnless(const std::function<bool()>& stop)
{
    std::unique_lock lock(mutex_);
    while (!released_) {
        // Runs with the mutex held, so stop must not call Signal.
        if (stop())
            return false;
        signalled_.wait_for(lock, std::chrono::milliseconds(1));
    }
    return true;
}
