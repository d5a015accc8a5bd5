#pragma once

// The yardstick for Velmira's channel worker: the same work per channel written
// with nothing but POSIX calls on a plain std::thread. It binds [::]:port, joins
// (source, group) with MCAST_JOIN_SOURCE_GROUP, then loops until told to stop;
// then it leaves and closes. No Qt, no hand-overs, no boxes, so anything Velmira
// adds on top shows up in the comparison. Its loop is one of two: the original
// one (sleep 1 ms, take one datagram without blocking), or a bare receiver of the
// batch kind (an 8 MiB queue; poll up to 1 ms, then recvmmsg batches of 32 until
// the queue is empty or 1 ms has passed), which counts and checks nothing.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

class ReferenceJoiner {
public:
    enum class Loop { SleepOneReceive, PollBatches };

    // Numeric addresses only: the yardstick does not pay for a resolver.
    ReferenceJoiner(
        std::string group, int port, std::string source, unsigned interfaceIndex, Loop loop = Loop::SleepOneReceive);
    // Stops the thread if it still runs and waits for it.
    ~ReferenceJoiner();
    ReferenceJoiner(const ReferenceJoiner&) = delete;
    ReferenceJoiner& operator=(const ReferenceJoiner&) = delete;

    void Start();
    void Stop();

    // The membership is held and the receive loop runs.
    bool Joined() const { return joined_.load(); }
    // The membership was dropped (or never taken) and the socket is closed.
    bool Ended() const { return ended_.load(); }
    // The errno of the call that failed, 0 while none has.
    int Error() const { return error_.load(); }
    // The kernel's id of the thread, once it has started.
    pid_t ThreadId() const { return threadId_.load(); }
    // Datagrams taken so far.
    uint64_t Taken() const { return taken_.load(std::memory_order_relaxed); }

private:
    void Run();
    void SleepOneReceive(int listener);
    void PollBatches(int listener);
    void Fail(int code);

    std::string group_;
    int port_;
    std::string source_;
    unsigned interfaceIndex_;
    Loop loop_;

    std::atomic<bool> stop_{false};
    std::atomic<bool> joined_{false};
    std::atomic<bool> ended_{false};
    std::atomic<int> error_{0};
    std::atomic<pid_t> threadId_{0};
    std::atomic<uint64_t> taken_{0};
    std::thread thread_;
};
