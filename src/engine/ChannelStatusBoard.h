#pragma once

#include "ChannelRow.h"
#include "host/KernelView.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class EventLog;

// A set of channel rows and their one refresher on the main thread: about once a
// second it reads each of the kernel's tables once for every row that is not idle,
// and it runs only while a row is not idle, so idle rows cost no wake-up. The
// window's three rows are one set; a headless run's channels, however many, another.
class ChannelStatusBoard : public QObject {
    Q_OBJECT

public:
    using Clock = ChannelRow::Clock;

    // The rows log their events to log.
    explicit ChannelStatusBoard(EventLog& log, int rows = ChannelRowCount, QObject* parent = nullptr);

    int RowCount() const { return static_cast<int>(rows_.size()); }
    // Rows 0 to RowCount() - 1.
    ChannelRow& Row(int row) const;
    const ChannelStatus& Status(int row) const { return Row(row).Status(); }

    // Reads every row that is not idle afresh now; the timer calls it, and the next
    // timed refresh comes an interval after this one.
    void Refresh();
    // Whether the refresher runs.
    bool Refreshing() const;

    // A seam for tests: every row's clock (ChannelRow::SetClock).
    void SetClock(const std::function<Clock::time_point()>& now);

signals:
    // After every refresh and every change of a row's status.
    void Refreshed();

private:
    void updateTimer();
    // The tables as last read, read again unless that was after since.
    const KernelView& kernelSince(Clock::time_point since);

    std::vector<std::unique_ptr<ChannelRow>> rows_;
    std::optional<KernelView> kernel_;
    Clock::time_point kernelReadAt_{};
    QTimer timer_;
};
