#pragma once

#include "ChannelStatus.h"
#include "KernelHold.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <array>
#include <chrono>
#include <functional>
#include <vector>

class TMC_Thread;

// The status of the window's three channel rows, from their workers' counters and
// the kernel's tables. One refresher on the main thread, about once a second,
// running only while a row is not idle, so idle rows cost no wake-up.
class ChannelStatusBoard : public QObject {
    Q_OBJECT

public:
    static constexpr int RowCount = 3;
    using Clock = std::chrono::steady_clock;

    explicit ChannelStatusBoard(QObject* parent = nullptr);

    // Rows 0 to RowCount - 1.
    const ChannelStatus& Status(int row) const;

    // The row's worker from Join on; it stays the row's until Release or until it
    // is freed, and the row shows Idle from then on.
    void Watch(int row, TMC_Thread* worker);
    // Leave: the row shows Idle at once, while its worker winds down.
    void Release(int row);

    // Reads every row afresh now; the timer calls it.
    void Refresh();
    // Whether the refresher runs.
    bool Refreshing() const;

    // A seam for tests: the clock against which "in the last 3 s" and "ago" are
    // measured. The workers stamp with Clock.
    void SetClock(std::function<Clock::time_point()> now);

signals:
    // After every refresh and every change of a row's state.
    void Refreshed();
    // Something the refresher noticed on a row, in a few words.
    void Event(int row, const QString& what);

private:
    struct Row {
        QPointer<TMC_Thread> Worker;
        ChannelStatus Status;
        bool HeldOnce = false;
        KernelHold Hold;
        uint64_t RateDatagrams = 0;
        Clock::time_point RateSince;
    };

    ChannelStatus read(Row& row, const KernelView& kernel, Clock::time_point now);
    // The events between the row's status and the next one.
    std::vector<QString> changes(const Row& row, const ChannelStatus& next) const;
    void updateTimer();

    std::array<Row, RowCount> rows_;
    QTimer timer_;
    std::function<Clock::time_point()> now_;
};
