#pragma once

// The two contestants behind one face, so every figure is measured by the same
// code for both: Velmira's worker (TMC_Thread through the real platform layer) and
// the plain POSIX reference.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class BoxRecorder;

using Clock = std::chrono::steady_clock;

struct Channel {
    std::string Group;
    int Port;
    std::string Source;
    int InterfaceIndex;
};

class Joiner {
public:
    virtual ~Joiner() = default;

    // Start and Stop note the moment right before they hand the request over,
    // which is where the latencies are measured from.
    virtual void Start(const Channel& channel) = 0;
    virtual void Stop() = 0;
    Clock::time_point StartedAt() const { return startedAt_; }
    Clock::time_point StoppedAt() const { return stoppedAt_; }

    // The membership is held and the receive loop runs.
    virtual bool Joined() const = 0;
    // The membership is dropped, the socket closed and the thread gone.
    virtual bool Ended() const = 0;
    // What went wrong, empty while nothing has.
    virtual std::string Failure() const = 0;
    // The kernel's id of the thread that holds the channel. Valid once Joined and
    // before any other thread is started.
    virtual pid_t ThreadId() = 0;
    // The channel's datagrams taken so far.
    virtual uint64_t Taken() const = 0;

protected:
    Clock::time_point startedAt_{};
    Clock::time_point stoppedAt_{};
};

using MakeJoiner = std::function<std::unique_ptr<Joiner>()>;

// Velmira's worker, with its boxes going to the recorder.
MakeJoiner OurWorker(const BoxRecorder& boxes);
// The reference with the original loop: sleep 1 ms, take one datagram.
MakeJoiner Reference();
// The reference as a bare receiver of the batch kind: poll, then recvmmsg batches.
MakeJoiner BatchReference();

// Serves the main loop, as the window's would, until the condition holds, and
// returns the moment it was first seen to. Between looks it sleeps some tens of
// microseconds, which is how precise the moment is: an observer that spun instead
// would hold the processor that a worker started on the same one waits for, and
// measure the scheduler's tick (4 ms at 250 Hz) rather than the worker. Throws
// when the joiner fails or the timeout passes.
Clock::time_point Await(const Joiner& joiner, const std::function<bool()>& condition, const char* what,
    Clock::duration timeout = std::chrono::seconds(5));
// Serves the main loop, asleep in it, for a while.
void ServeFor(Clock::duration duration);
