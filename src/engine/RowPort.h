#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

// The port of one channel row, handed from worker to worker. Each worker of the
// row takes a turn at Join, and binds only once every worker that took its turn
// earlier has let go: a Leave-then-Join burst gives the row several workers at
// once, and an earlier one may still hold the port while the one right before it
// ended without ever binding. Shared by the row and its workers, so it outlives
// either.
class RowPort {
public:
    using Turn = uint64_t;

    // Main thread, at Join, before the worker runs.
    Turn TakeTurn();
    // The worker's thread: waits until every earlier turn has let go; false when
    // stop came true first.
    bool WaitForEarlier(Turn turn, const std::function<bool()>& stop);
    // Any thread: the turn's worker holds the port no more, or never will. Once
    // per turn; a second call changes nothing.
    void LetGo(Turn turn);

private:
    std::mutex mutex_;
    std::condition_variable letGo_;
    Turn next_ = 0;
    // Turns taken and not yet let go.
    std::set<Turn> holding_;
};

// Lets a worker's turn go however the worker's body ends, after its socket is
// closed. A worker without a row's port has nothing to let go.
class LetGoAtEnd {
public:
    LetGoAtEnd(RowPort* port, RowPort::Turn turn)
        : port_(port)
        , turn_(turn)
    {
    }
    ~LetGoAtEnd()
    {
        if (port_)
            port_->LetGo(turn_);
    }
    LetGoAtEnd(const LetGoAtEnd&) = delete;
    LetGoAtEnd& operator=(const LetGoAtEnd&) = delete;

private:
    RowPort* port_;
    RowPort::Turn turn_;
};
