#pragma once

#include "UniqueDescriptor.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>

using TObject = QObject;
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A worker thread object with a life of four states:
//
//   Created  -- constructed suspended; Terminate() only sets the stop flag, and
//               the object may be deleted without ever running.
//   Running  -- after Resume(): Execute() runs on the object's own thread, unless
//               the stop flag was already set when the thread first ran, in which
//               case Execute() is skipped.
//   Ended    -- Execute() has returned, or thrown (the exception is written on
//               standard error); OnTerminate then runs on the main thread.
//   Freed    -- with FreeOnTerminate, the object deletes itself on the main thread
//               right after OnTerminate, so QPointer references to it are cleared
//               there and never dangle. Without it, the owner deletes the object
//               once it has ended (WaitFor), never while it runs.
//
// Resume(), the destructor and the static helpers belong to the main thread;
// Terminate() may be called from any thread. Synchronize() is for the object's own
// thread: it runs a function on the main thread, through the thread host,
// and waits for it; Queue() hands one over without waiting.
class TThread : public QObject {
public:
    // CreateSuspended must be true: the thread starts with Resume().
    explicit TThread(bool CreateSuspended);
    // Only a thread that was never resumed, or has ended, may be deleted.
    ~TThread() override;

    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Resume();
    void Terminate();
    // Waits until the thread has ended, serving its main-thread hand-overs meanwhile.
    void WaitFor();
    // The id of the object's own thread once resumed, so what that thread asks of
    // the main thread can be traced to the object. Main thread only.
    std::thread::id ThreadId() const { return thread_.get_id(); }

    bool FreeOnTerminate = false;
    TNotifyEvent OnTerminate;

    // Asks every thread that has not ended yet to stop, then serves their hand-overs
    // until all have ended or the bound has passed. Gives how many have not ended;
    // when none, no thread is left to use the application's hand-over.
    static size_t TerminateAllAndWait(std::chrono::milliseconds bound);
    // The same, but the threads that ended are left to the process's end instead of
    // being joined: for a process that ends right after without returning from
    // main (std::_Exit), where the kernel reclaims a thousand threads at once far
    // sooner than the main thread joins them one by one.
    static size_t TerminateAllAndAwaitEnds(std::chrono::milliseconds bound);

protected:
    virtual void Execute() = 0;
    bool Terminated() const;
    // Becomes readable once Terminate() is called, and stays so: a thread that waits
    // for data with poll() waits on it too, so a stop wakes it at once and nothing
    // else needs to.
    int StopDescriptor() const { return stopEvent_.Get(); }
    void Synchronize(const std::function<void()>& method);
    // Hands a function to the main thread without waiting for it; it runs before
    // anything the thread hands over later, its end included.
    void Queue(std::function<void()> method);

private:
    void Run();
    void HandOverEnd();

    // Set from the main thread, read by the worker once per cycle.
    std::atomic<bool> terminated_{false};
    UniqueDescriptor stopEvent_;
    // Main-thread only: the ending hand-over has run, so the worker no longer
    // needs the main thread and can simply be joined.
    bool endHandedOver_ = false;
    std::thread thread_;
};
