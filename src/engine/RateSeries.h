#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

// A row's rate over the last Seconds seconds, one point a second, fed from the
// status refresher. The refresher runs about once a second, and only while a row
// is not idle, so a missing second is either a late tick or a time with every
// row idle: short gaps are bridged by interpolation, longer ones were silent.
class RateSeries {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int Seconds = 120;
    // The longest gap taken for late ticks of the refresher rather than silence.
    static constexpr int MaxBridgedGap = 2;

    // Records the rate measured at the given time as its second's point; a later
    // sample in the same second replaces it, an earlier second than the newest
    // point is ignored. loss: datagrams were lost in the network or dropped by
    // this host since the last sample; a second keeps its loss mark once set.
    void Add(Clock::time_point at, double rate, bool loss = false);

    // At most Seconds points, oldest first, the newest for the latest second sampled.
    const std::deque<double>& Points() const { return points_; }
    // For each point, whether loss was seen in its second.
    const std::deque<bool>& Losses() const { return losses_; }

private:
    void append(double rate, bool loss = false);

    std::deque<double> points_;
    std::deque<bool> losses_;
    int64_t newestSecond_ = 0;
};
