#include "RowPort.h"

#include <chrono>

RowPort::Turn RowPort::TakeTurn()
{
    const std::lock_guard lock(mutex_);
    holding_.insert(next_);
    return next_++;
}

bool RowPort::WaitForEarlier(Turn turn, const std::function<bool()>& stop)
{
    std::unique_lock lock(mutex_);
    while (!holding_.empty() && *holding_.begin() < turn) {
        if (stop())
            return false;
        // The stop flag has no wake-up of its own; it is looked at every millisecond.
        letGo_.wait_for(lock, std::chrono::milliseconds(1));
    }
    return true;
}

void RowPort::LetGo(Turn turn)
{
    const std::lock_guard lock(mutex_);
    holding_.erase(turn);
    letGo_.notify_all();
}
