#pragma once

#include "ChannelStatus.h"
#include "KernelHold.h"
#include "MC_Thread.h"
#include "RateSeries.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class EventLog;
class KernelView;

// The number of channel rows, CH1 to CH3; written here only.
inline constexpr int ChannelRowCount = 3;

// One channel row of the window: its number, its current worker, its port handed
// from worker to worker, its status, its rate history and its events. The window's
// lights, the monitor's table and plots observe it; none keeps a worker of its own.
// Main thread only.
class ChannelRow : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;

    // index: 0 for CH1. Events go to the log, under the row's name.
    ChannelRow(int index, EventLog& log, QObject* parent = nullptr);

    int Index() const { return index_; }

    // Join: the worker, not yet resumed, is the row's from now on. It takes its
    // turn on the row's port, and hands its moments to the row.
    void Start(TMC_Thread& worker);
    // Leave: the row's worker is asked to stop and no longer shows anything on the
    // row's buttons or status; the row is idle at once.
    void Stop();
    // The row's current worker; null once it was stopped or has freed itself.
    TMC_Thread* Worker() const { return worker_; }
    // Whether a worker this row started, still running or winding down, runs on
    // the thread.
    bool HasWorkerOn(std::thread::id thread) const;

    const ChannelStatus& Status() const { return status_; }
    // The rate, one point a second, since the row's latest Join.
    const RateSeries& Rates() const { return rates_; }
    bool Idle() const { return status_.State == ChannelState::Idle; }

    // Reads the status afresh from the worker and the kernel's tables, and logs
    // what changed, as seen now; not once the worker has left the channel itself. Loss, restarts and outages the worker
    // found are logged merged, at most once a second.
    void Refresh(const KernelView& kernel);
    // Logs the loss the worker found and not yet logged, whatever the second; the
    // row does so itself on Leave.
    void FlushLoss();

    // Where the row reads the kernel's tables when a worker's moment changes its
    // status: a read made after the moment serves, so a set of many rows can share
    // one read among the moments of a burst of joins. Unset, the row reads them alone.
    using KernelSource = std::function<const KernelView&(Clock::time_point since)>;
    void ReadKernelFrom(KernelSource source);

    // A seam for tests: the clock against which the rate, "in the last 3 s" and
    // "ago" are measured. The workers stamp with Clock.
    void SetClock(std::function<Clock::time_point()> now);

signals:
    // The status changed outside a refresh: Join, Leave, a worker's moment, or the
    // worker ended.
    void Changed();
    // An event of the row, in the words it was logged with.
    void Recorded(const QString& what);
    // What the stream check found, logged for the row merged since its last lines,
    // one signal a line: a payload change, the loss, the restarts or the outages
    // (StreamLossLines).
    void LossRecorded(const StreamLoss& loss, const QString& what);

private:
    void onMoment(const TMC_Thread* worker, const WorkerMoment& moment);
    void showNow(Clock::time_point since);
    ChannelStatus read(const KernelView& kernel, Clock::time_point now);
    // What changed between the status and the next one, in a few words.
    std::vector<QString> changes(const ChannelStatus& next) const;
    void record(const QString& what, std::chrono::system_clock::time_point at);
    // Takes the worker's loss into the pending line, and logs it when flush is set
    // or a second has passed since the row's last loss line.
    void logLoss(Clock::time_point now, bool flush);
    // Logs the pending loss now.
    void writeLoss(Clock::time_point now);

    const int index_;
    EventLog& log_;
    const std::shared_ptr<RowPort> port_ = std::make_shared<RowPort>();
    QPointer<TMC_Thread> worker_;
    // Every worker started here that has not freed itself, for their boxes.
    std::vector<QPointer<TMC_Thread>> started_;
    ChannelStatus status_;
    RateSeries rates_;
    bool heldOnce_ = false;
    // The current worker has left the channel on its own: the row reads the
    // kernel no more until the next Join.
    KernelHold hold_;
    // The rate's span: from the join, then from each rate taken.
    bool rateStarted_ = false;
    uint64_t rateDatagrams_ = 0;
    Clock::time_point rateSince_;
    std::function<Clock::time_point()> now_;
    KernelSource kernelSource_;
    // When loss in the network or by this host last rose.
    std::optional<Clock::time_point> lossAt_;
    // When the payload last showed errors that are not loss.
    std::optional<Clock::time_point> errorsAt_;
    // When an indicator last raised an alarm.
    std::optional<Clock::time_point> alarmAt_;
    bool lossInRead_ = false; // the last read saw a figure rise
    bool queueLogged_ = false;
    StreamLoss pendingLoss_;
    std::optional<Clock::time_point> lossLoggedAt_;
};
