/*
 * Drives a set of rows from one timer. A refresh, timed or requested, reads the kernel's tables
 * once, hands the same view to each row and then tells listeners. Between refreshes a row can ask
 * for tables no older than a given moment, and the view already held is reused where it is recent
 * enough. Each refresh and each row change ends by matching the timer to whether a row is still
 * busy.
 */
#include "ChannelStatusBoard.h"

#include "host/KernelView.h"

namespace {

constexpr auto refreshInterval = std::chrono::seconds(1);

} // namespace

ChannelStatusBoard::ChannelStatusBoard(EventLog& log, int rows, QObject* parent)
    : QObject(parent)
{
    for (int index = 0; index < rows; ++index) {
        auto& row = rows_.emplace_back(std::make_unique<ChannelRow>(index, log));
        row->ReadKernelFrom([this](Clock::time_point since) -> const KernelView& { return kernelSince(since); });
        connect(row.get(), &ChannelRow::Changed, this, [this] {
            emit Refreshed();
            updateTimer();
        });
    }
    timer_.setInterval(refreshInterval);
    connect(&timer_, &QTimer::timeout, this, &ChannelStatusBoard::Refresh);
}

ChannelRow& ChannelStatusBoard::Row(int row) const
{
    // A negative row turns into a huge size_t, so at() throws std::out_of_range for it just as for
    // one past the end.
    return *rows_.at(static_cast<size_t>(row));
}

void ChannelStatusBoard::Refresh()
{
    // A refresh asked for counts as the timer's: the next comes a whole interval
    // later, so a face that refreshes for its own reports adds no read.
    if (timer_.isActive())
        timer_.start();
    // Stamped before the read, so the tables are never older than the stamp that kernelSince
    // compares.
    kernelReadAt_ = Clock::now();
    kernel_ = KernelView::Read();
    for (const auto& row : rows_)
        row->Refresh(*kernel_);
    emit Refreshed();
    updateTimer();
}

const KernelView& ChannelStatusBoard::kernelSince(Clock::time_point since)
{
    if (!kernel_ || kernelReadAt_ < since) {
        kernelReadAt_ = Clock::now();
        kernel_ = KernelView::Read();
    }
    return *kernel_;
}

bool ChannelStatusBoard::Refreshing() const
{
    return timer_.isActive();
}

void ChannelStatusBoard::SetClock(const std::function<Clock::time_point()>& now)
{
    for (const auto& row : rows_)
        row->SetClock(now);
}

void ChannelStatusBoard::updateTimer()
{
    bool busy = false;
    for (const auto& row : rows_)
        busy = busy || !row->Idle();
    // Starting a running QTimer begins its interval anew, so without the isActive check frequent
    // row changes would keep putting off the next refresh.
    if (busy && !timer_.isActive())
        timer_.start();
    else if (!busy && timer_.isActive())
        timer_.stop();
}
