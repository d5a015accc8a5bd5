#include "ChannelStatusBoard.h"

#include "KernelView.h"
#include "MC_Thread.h"
#include "platform/Links.h"

#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto refreshInterval = 1s;
// How long after its last datagram a channel still counts as flowing.
constexpr auto quietAfter = 3s;
// The shortest span a rate is taken over, so a refresh out of turn does not make
// a rate of a few datagrams.
constexpr auto rateSpan = 900ms;

bool hasChannel(const ChannelStatus& status)
{
    return status.State == ChannelState::Joined || status.State == ChannelState::Receiving
        || status.State == ChannelState::Lost;
}

double seconds(ChannelStatusBoard::Clock::duration span)
{
    return std::chrono::duration<double>(span).count();
}

} // namespace

ChannelStatusBoard::ChannelStatusBoard(QObject* parent)
    : QObject(parent)
    , now_([] { return Clock::now(); })
{
    timer_.setInterval(refreshInterval);
    connect(&timer_, &QTimer::timeout, this, &ChannelStatusBoard::Refresh);
}

const ChannelStatus& ChannelStatusBoard::Status(int row) const
{
    return rows_.at(static_cast<size_t>(row)).Status;
}

void ChannelStatusBoard::Watch(int row, TMC_Thread* worker)
{
    Row& watched = rows_.at(static_cast<size_t>(row));
    watched = Row{};
    watched.Worker = worker;
    watched.RateSince = now_();
    watched.Status.State = ChannelState::Joining;
    // A worker that ends on its own (a set-up step failed) frees itself, and the
    // row is idle again.
    connect(worker, &QObject::destroyed, this, [this, row] {
        if (rows_.at(static_cast<size_t>(row)).Worker.isNull() && Status(row).State != ChannelState::Idle)
            Release(row);
    });
    emit Refreshed();
    updateTimer();
}

void ChannelStatusBoard::Release(int row)
{
    rows_.at(static_cast<size_t>(row)) = Row{};
    emit Refreshed();
    updateTimer();
}

bool ChannelStatusBoard::Refreshing() const
{
    return timer_.isActive();
}

void ChannelStatusBoard::SetClock(std::function<Clock::time_point()> now)
{
    now_ = std::move(now);
}

void ChannelStatusBoard::Refresh()
{
    const Clock::time_point now = now_();
    const KernelView kernel = KernelView::Read();
    std::vector<std::pair<int, QString>> events;
    for (int index = 0; index < RowCount; ++index) {
        Row& row = rows_[static_cast<size_t>(index)];
        if (row.Status.State == ChannelState::Idle)
            continue;
        ChannelStatus next = read(row, kernel, now);
        for (QString& what : changes(row, next))
            events.emplace_back(index, std::move(what));
        row.HeldOnce = row.HeldOnce || next.HeldByKernel == true;
        row.Status = std::move(next);
    }
    for (const auto& [row, what] : events)
        emit Event(row, what);
    emit Refreshed();
    updateTimer();
}

ChannelStatus ChannelStatusBoard::read(Row& row, const KernelView& kernel, Clock::time_point now)
{
    ChannelStatus status;
    if (row.Worker.isNull())
        return status;
    const ChannelCounters& counters = row.Worker->Counters();
    const WorkerPhase phase = counters.Phase();
    const std::optional<JoinedChannel> channel = counters.Channel();
    if (phase == WorkerPhase::Ended)
        return status;
    if (!channel) {
        status.State = ChannelState::Joining;
        return status;
    }

    status.Source = channel->Source;
    status.Group = channel->Group;
    status.Port = channel->Port;
    status.InterfaceChosenByKernel = channel->InterfaceIndex == 0;
    status.InterfaceIndex = row.Hold.Follow(*channel, kernel);
    const InterfaceReading reading = InterfaceReading::Read(status.InterfaceIndex);
    const HoldJudgement hold = row.Hold.Judge(*channel, kernel, reading, now);
    const std::optional<LinkState>& link = reading.Link;
    if (link) {
        status.InterfaceName = link->Name;
        status.InterfaceUp = link->Up;
    } else {
        status.FormerInterfaceName
            = row.Status.InterfaceName.empty() ? row.Status.FormerInterfaceName : row.Status.InterfaceName;
    }
    status.HeldByKernel = hold.Held;
    status.DroppedByKernel = hold.DroppedForGood;
    status.Mld = hold.Mld;

    const ReceiveCounts counts = counters.Read();
    status.Datagrams = counts.Datagrams;
    status.Bytes = counts.Bytes;
    status.OtherSenders = counts.OtherSenders;
    status.Dropped = counts.Dropped;
    status.Rate = row.Status.Rate;
    if (now - row.RateSince >= rateSpan) {
        status.Rate = static_cast<double>(counts.Datagrams - row.RateDatagrams) / seconds(now - row.RateSince);
        row.RateDatagrams = counts.Datagrams;
        row.RateSince = now;
    }
    if (!counts.LastSender.empty()) {
        status.LastSender = counts.LastSender;
        status.SecondsSinceLast = std::max(0.0, seconds(now - counts.LastSenderAt));
    }

    const bool lost = !link || !link->Up || status.HeldByKernel == false;
    const bool flowing = counts.LastFromSource && now - *counts.LastFromSource < quietAfter;
    status.State = lost ? ChannelState::Lost : flowing ? ChannelState::Receiving : ChannelState::Joined;
    return status;
}

std::vector<QString> ChannelStatusBoard::changes(const Row& row, const ChannelStatus& next) const
{
    std::vector<QString> events;
    if (!hasChannel(next))
        return events;
    const ChannelStatus& before = row.Status;
    const bool wasJoined = hasChannel(before);

    if (next.HeldByKernel == true && before.HeldByKernel != true) {
        if (row.HeldOnce) {
            events.push_back(QStringLiteral("kernel holds it again"));
        } else {
            const std::optional<JoinedChannel> channel = row.Worker->Counters().Channel();
            const double afterJoin = seconds(channel->JoinedAt - row.Worker->Counters().CreatedAt()) * 1000;
            events.push_back(QStringLiteral("kernel holds it, %1 ms after Join").arg(afterJoin, 0, 'f', 2));
        }
    } else if (next.HeldByKernel == false && before.HeldByKernel == true) {
        events.push_back(QStringLiteral("kernel no longer holds it"));
    }
    if (next.Datagrams > 0 && before.Datagrams == 0)
        events.push_back(QStringLiteral("first datagram"));
    if (wasJoined && !before.InterfaceName.empty() && next.InterfaceName.empty())
        events.push_back(QStringLiteral("interface gone"));
    if (wasJoined && !next.InterfaceName.empty() && before.InterfaceUp != next.InterfaceUp)
        events.push_back(next.InterfaceUp ? QStringLiteral("interface up") : QStringLiteral("interface down"));
    if (next.DroppedByKernel && !before.DroppedByKernel)
        events.push_back(QStringLiteral("kernel dropped it for good; Leave, then Join to join it again"));
    if (next.Mld != before.Mld) {
        if (before.Mld == MldMode::Mldv1Forced)
            events.push_back(QStringLiteral("MLDv1 no longer forced"));
        if (before.Mld != MldMode::Mldv1Forced || next.Mld != MldMode::Auto)
            events.push_back(QString::fromLatin1(MldModeText(next.Mld)));
    }
    return events;
}

void ChannelStatusBoard::updateTimer()
{
    bool busy = false;
    for (const Row& row : rows_)
        busy = busy || row.Status.State != ChannelState::Idle;
    if (busy && !timer_.isActive())
        timer_.start();
    else if (!busy && timer_.isActive())
        timer_.stop();
}
