#include "ChannelStatusBoard.h"

#include "KernelView.h"

namespace {

constexpr auto refreshInterval = std::chrono::seconds(1);

} // namespace

ChannelStatusBoard::ChannelStatusBoard(EventLog& log, QObject* parent)
    : QObject(parent)
{
    for (int index = 0; index < ChannelRowCount; ++index) {
        auto& row = rows_.emplace_back(std::make_unique<ChannelRow>(index, log));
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
    return *rows_.at(static_cast<size_t>(row));
}

void ChannelStatusBoard::Refresh()
{
    const KernelView kernel = KernelView::Read();
    for (const auto& row : rows_)
        row->Refresh(kernel);
    emit Refreshed();
    updateTimer();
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
    if (busy && !timer_.isActive())
        timer_.start();
    else if (!busy && timer_.isActive())
        timer_.stop();
}
