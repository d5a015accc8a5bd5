#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

// Signalled once a worker holds no port any more, so the next worker of its row
// can bind the same port; it outlives the worker that signals it.
class PortRelease {
public:
    void Signal();
    // Waits until signalled; false when stop came true first.
    bool WaitUnless(const std::function<bool()>& stop);

private:
    std::mutex mutex_;
    std::condition_variable signalled_;
    bool released_ = false;
};

// Lets the row's next worker bind the port however Execute ends, after the socket
// is closed.
class ReleaseOnEnd {
public:
    explicit ReleaseOnEnd(PortRelease& release)
        : release_(release)
    {
    }
    ~ReleaseOnEnd() { release_.Signal(); }
    ReleaseOnEnd(const ReleaseOnEnd&) = delete;
    ReleaseOnEnd& operator=(const ReleaseOnEnd&) = delete;

private:
    PortRelease& release_;
};
