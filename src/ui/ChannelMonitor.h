#pragma once

#include "engine/EventLog.h"
#include "engine/RateSeries.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

class ChannelStatusLights;
class MonitorWindow;
class TMC_Thread;
struct MessageBoxRequest;

// What the channel monitor shows, kept from the program's start whether or not
// its window is open: the event log, fed by the window's handlers, the workers'
// hand-overs, every box shown and what the status board notices, and each row's
// rate history. The window itself is made when first opened. Main thread only.
class ChannelMonitor : public QObject {
public:
    // owner: the main window, which the monitor's window belongs to. The status
    // lights open the monitor when double-clicked.
    ChannelMonitor(QWidget* owner, ChannelStatusLights& status);
    ~ChannelMonitor() override;

    EventLog& Log() { return log_; }

    // Runs a handler of a row's button; a box it shows is the row's.
    void Handle(int row, const std::function<void()>& handler);
    // Join gave the row this worker, not yet resumed: its boxes and its leave are the row's.
    void Started(int row, TMC_Thread& worker);

    // Shows the monitor's window, or brings it to the front.
    void Open();
    // Null until first opened.
    MonitorWindow* Window() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void recordBox(const MessageBoxRequest& request);
    int rowOf(std::thread::id thread) const;

    QWidget* owner_;
    ChannelStatusLights& status_;
    EventLog log_;
    std::array<RateSeries, 3> rates_;
    QPointer<MonitorWindow> window_;
    std::vector<std::pair<QPointer<TMC_Thread>, int>> workers_;
    int rowInHand_ = EventLog::NoRow;
};
