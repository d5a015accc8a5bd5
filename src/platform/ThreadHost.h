#pragma once

#include <functional>

constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr int IDOK = 1;

// What a worker thread needs of the program's main thread, whichever face the
// program shows: the window's application object, or the headless face that
// writes a box as a line on standard error. There is one host while threads run.
class ThreadHost {
public:
    // The host of the running program; null before one is made.
    static ThreadHost* Current() { return current_; }

    // Runs the method on the main thread and waits for it; at once on the main thread.
    virtual void RunOnMainThread(const std::function<void()>& method) = 0;
    // Runs the method on the main thread without waiting for it, after everything
    // the calling thread handed over before; at once on the main thread.
    virtual void PostToMainThread(std::function<void()> method) = 0;
    // Reports a failure to the user and returns once the report is done with.
    // Callable from any thread.
    virtual int MessageBox(const char* text, const char* caption, unsigned flags) = 0;

protected:
    ThreadHost() { current_ = this; }
    ~ThreadHost() { current_ = nullptr; }
    ThreadHost(const ThreadHost&) = delete;
    ThreadHost& operator=(const ThreadHost&) = delete;

private:
    static inline ThreadHost* current_ = nullptr;
};
