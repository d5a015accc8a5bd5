/*
 * Logs what happens on each channel row, samples the rows' rates and makes the window that shows
 * both. Events arrive from the board's signal, from workers leaving and from the hook on
 * Application. Handle notes the row whose handler is running and Started ties a worker to its row;
 * recordBox relies on both, so a handler or worker that bypasses them has its boxes logged without
 * a row.
 */
#include "ui/ChannelMonitor.h"

#include "engine/EventText.h"
#include "engine/MC_Thread.h"
#include "platform/Application.h"
#include "ui/ChannelStatusLights.h"
#include "ui/MonitorWindow.h"

#include <QEvent>
#include <QScopedValueRollback>

#include <algorithm>

ChannelMonitor::ChannelMonitor(QWidget* owner, ChannelStatusLights& status)
    : owner_(owner)
    , status_(status)
{
    ChannelStatusBoard& board = status_.Board();
    connect(&board, &ChannelStatusBoard::Event, &log_, &EventLog::Record);
    connect(&board, &ChannelStatusBoard::Refreshed, this, [this] {
        const RateSeries::Clock::time_point now = RateSeries::Clock::now();
        for (int row = 0; row < ChannelStatusBoard::RowCount; ++row)
            rates_[static_cast<size_t>(row)].Add(now, status_.Board().Status(row).Rate);
    });
    for (int row = 0; row < ChannelStatusBoard::RowCount; ++row)
        status_.Light(row)->installEventFilter(this);
    Application->OnBoxShown = [this](const MessageBoxRequest& request) { recordBox(request); };
}

ChannelMonitor::~ChannelMonitor()
{
    // The hook captures this object, so it goes before anything here is destroyed.
    Application->OnBoxShown = nullptr;
    // The window shows the log and rates held here.
    delete window_;
}

void ChannelMonitor::Handle(int row, const std::function<void()>& handler)
{
    // Puts the previous row back even when the handler throws or runs inside another one.
    const QScopedValueRollback inHand(rowInHand_, row);
    handler();
}

void ChannelMonitor::Started(int row, TMC_Thread& worker)
{
    // Entries of destroyed workers go here, so the list does not grow with every join.
    std::erase_if(workers_, [](const auto& started) { return started.first.isNull(); });
    workers_.emplace_back(&worker, row);
    // The worker may outlive the monitor while the program closes.
    worker.OnLeft = [log = QPointer<EventLog>(&log_), row](TObject*) {
        if (log)
            log->Record(row, EventText::Left());
    };
}

void ChannelMonitor::Open()
{
    if (!window_) {
        const ChannelStatusBoard& board = status_.Board();
        window_ = new MonitorWindow([&board](int row) { return board.Status(row); }, rates_, log_, owner_);
        // The status moves on only when the board reads it, about once a second:
        // the window reads it then and never in between.
        connect(&board, &ChannelStatusBoard::Refreshed, window_, &MonitorWindow::StatusChanged);
    }
    window_->Open();
}

MonitorWindow* ChannelMonitor::Window() const
{
    return window_;
}

bool ChannelMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        Open();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ChannelMonitor::recordBox(const MessageBoxRequest& request)
{
    // This runs on the main thread, so an equal id means the box came from there, not from a
    // worker.
    const int row = request.CallingThread == std::this_thread::get_id() ? rowInHand_ : rowOf(request.CallingThread);
    log_.Record(row, EventText::Box(QString::fromStdString(request.Caption), QString::fromStdString(request.Text)));
}

int ChannelMonitor::rowOf(std::thread::id thread) const
{
    // A destroyed worker is passed over, so a thread id used again cannot match it.
    const auto worker = std::find_if(workers_.begin(), workers_.end(),
        [thread](const auto& started) { return started.first && started.first->ThreadId() == thread; });
    return worker == workers_.end() ? EventLog::NoRow : worker->second;
}
