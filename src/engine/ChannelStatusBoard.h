#pragma once

#include "ChannelRow.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class EventLog;

// The window's channel rows and their one refresher on the main thread: about once
// a second it reads the kernel's tables once for every row that is not idle, and it
// runs only while a row is not idle, so idle rows cost no wake-up.
class ChannelStatusBoard : public QObject {
    Q_OBJECT

public:
    using Clock = ChannelRow::Clock;

    // The rows log their events to log.
    explicit ChannelStatusBoard(EventLog& log, QObject* parent = nullptr);

    // Rows 0 to ChannelRowCount - 1.
    ChannelRow& Row(int row) const;
    const ChannelStatus& Status(int row) const { return Row(row).Status(); }

    // Reads every row that is not idle afresh now; the timer calls it.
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

    std::vector<std::unique_ptr<ChannelRow>> rows_;
    QTimer timer_;
};
