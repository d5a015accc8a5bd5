/*
 * Turns sample times into whole seconds and keeps one point and one loss mark per second, in two
 * queues that grow and shrink together.
 */
#include "engine/RateSeries.h"

#include <algorithm>

void RateSeries::Add(Clock::time_point at, double rate, bool loss)
{
    const int64_t second = std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    if (points_.empty()) {
        append(rate, loss);
    } else if (second == newestSecond_) {
        points_.back() = rate;
        losses_.back() = losses_.back() || loss;
    } else if (second > newestSecond_) {
        const int64_t missing = second - newestSecond_ - 1;
        if (missing <= MaxBridgedGap) {
            const double from = points_.back();
            // With 10 at second 5 and 40 at second 8, seconds 6 and 7 become 20 and 30, without a
            // loss mark.
            for (int64_t i = 1; i <= missing; ++i)
                append(from + (rate - from) * static_cast<double>(i) / static_cast<double>(missing + 1));
        } else {
            // After Seconds zeros no older point is left, so a longer silence needs no more
            // rounds.
            for (int64_t i = 0; i < std::min<int64_t>(missing, Seconds); ++i)
                append(0);
        }
        append(rate, loss);
    } else {
        return;
    }
    newestSecond_ = second;
}

void RateSeries::append(double rate, bool loss)
{
    if (points_.size() == Seconds) {
        points_.pop_front();
        losses_.pop_front();
    }
    points_.push_back(rate);
    losses_.push_back(loss);
}
