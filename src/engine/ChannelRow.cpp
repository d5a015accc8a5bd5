#include "ChannelRow.h"

#include "EventLog.h"
#include "EventText.h"
#include "LossHandOver.h"
#include "MC_Thread.h"
#include "StreamLossText.h"
#include "host/KernelView.h"

#include <algorithm>
#include <utility>

namespace {

using namespace std::chrono_literals;

// How long after its last datagram a channel still counts as flowing.
constexpr auto quietAfter = 3s;
// The shortest span a rate is taken over, so a refresh out of turn does not make
// a rate of a few datagrams.
constexpr auto rateSpan = 900ms;
// How long a loss keeps the row "Receiving with loss", and errors "with errors".
constexpr std::chrono::seconds lossShownFor{LossShownForSeconds};
// The least time between two loss lines of a row, so the log never floods.
constexpr auto lossLineEvery = 1s;

bool hasChannel(const ChannelStatus& status)
{
    return status.State == ChannelState::Joined || status.State == ChannelState::Receiving
        || status.State == ChannelState::Lost;
}

double seconds(ChannelRow::Clock::duration span)
{
    return std::chrono::duration<double>(span).count();
}

} // namespace

ChannelRow::ChannelRow(int index, EventLog& log, QObject* parent)
    : QObject(parent)
    , index_(index)
    , log_(log)
    , now_([] { return Clock::now(); })
{
}

void ChannelRow::Start(TMC_Thread& worker)
{
    std::erase_if(started_, [](const QPointer<TMC_Thread>& started) { return started.isNull(); });
    started_.emplace_back(&worker);
    worker_ = &worker;
    worker.TakeTurnOn(port_);
    // The worker may outlive the row while the program closes.
    worker.OnMoment = [row = QPointer<ChannelRow>(this), sender = &worker](const WorkerMoment& moment) {
        if (row)
            row->onMoment(sender, moment);
    };
    // A worker that ends on its own (a set-up step failed) frees itself, and the
    // row is idle again.
    connect(&worker, &QObject::destroyed, this, [this] {
        if (worker_.isNull() && !Idle()) {
            status_ = ChannelStatus{};
            emit Changed();
        }
    });
    status_ = ChannelStatus{};
    status_.State = ChannelState::Joining;
    rates_ = RateSeries{};
    heldOnce_ = false;
    hold_ = KernelHold{};
    rateStarted_ = false;
    lossAt_.reset();
    errorsAt_.reset();
    alarmAt_.reset();
    lossInRead_ = false;
    queueLogged_ = false;
    pendingLoss_ = {};
    lossLoggedAt_.reset();
    emit Changed();
}

void ChannelRow::Stop()
{
    FlushLoss();
    if (worker_) {
        worker_->Terminate();
        // The row now belongs to the next Join: the stopping worker must not show
        // it idle while a newer worker holds the channel.
        worker_->SetJoinButton(nullptr);
        worker_->SetLeaveButton(nullptr);
    }
    worker_ = nullptr;
    status_ = ChannelStatus{};
    emit Changed();
}

bool ChannelRow::HasWorkerOn(std::thread::id thread) const
{
    return std::any_of(started_.begin(), started_.end(),
        [thread](const QPointer<TMC_Thread>& worker) { return worker && worker->ThreadId() == thread; });
}

void ChannelRow::SetClock(std::function<Clock::time_point()> now)
{
    now_ = std::move(now);
}

// What the worker did itself is logged at the moment it happened, whichever of the
// row's workers did it; only the current worker's moments change what the row shows.
void ChannelRow::onMoment(const TMC_Thread* worker, const WorkerMoment& moment)
{
    const bool current = worker == worker_.data();
    // Shown first, so the row already says what the line tells.
    if (current && moment.What == WorkerMoment::Failed) {
        status_ = ChannelStatus{};
        status_.State = ChannelState::Failed;
        status_.FailedCaption = moment.Caption;
        emit Changed();
    } else if (current) {
        showNow(moment.At);
    }
    switch (moment.What) {
    case WorkerMoment::Joined: {
        const double afterJoin = seconds(moment.At - worker->Counters().CreatedAt()) * 1000;
        record(QStringLiteral("kernel holds it, %1 ms after Join").arg(afterJoin, 0, 'f', 2), moment.Wall);
        break;
    }
    case WorkerMoment::FirstDatagram:
        record(QStringLiteral("first datagram"), moment.Wall);
        break;
    case WorkerMoment::Left:
        record(EventText::Left(), moment.Wall);
        break;
    case WorkerMoment::Failed:
        break;
    }
}

void ChannelRow::ReadKernelFrom(KernelSource source)
{
    kernelSource_ = std::move(source);
}

void ChannelRow::showNow(Clock::time_point since)
{
    if (kernelSource_)
        Refresh(kernelSource_(since));
    else
        Refresh(KernelView::Read());
    emit Changed();
}

void ChannelRow::Refresh(const KernelView& kernel)
{
    // Once the worker is asked to stop (Leave, the window closing, the end of a
    // headless run), the kernel lets go of the channel because it was asked to,
    // which is no fault to read from its tables.
    if (status_.State == ChannelState::Idle || status_.State == ChannelState::Failed || !worker_ || worker_->Leaving())
        return;
    ChannelStatus next = read(kernel, now_());
    const auto seen = std::chrono::system_clock::now();
    for (const QString& what : changes(next))
        record(what + QStringLiteral(" (seen)"), seen);
    if (next.Queue && next.Queue->Capped() && !queueLogged_) {
        queueLogged_ = true;
        record(ReceiveQueueCappedText(*next.Queue), seen);
    }
    heldOnce_ = heldOnce_ || next.HeldByKernel == true;
    status_ = std::move(next);
    const Clock::time_point now = now_();
    if (hasChannel(status_))
        rates_.Add(now, status_.Rate, lossInRead_);
    logLoss(now, false);
}

void ChannelRow::FlushLoss()
{
    logLoss(now_(), true);
}

void ChannelRow::logLoss(Clock::time_point now, bool flush)
{
    if (worker_) {
        const StreamLoss taken = worker_->Counters().TakeLoss();
        // What came before the payload changed is said in its own unit, at once.
        if (taken.PayloadChanged && !pendingLoss_.Empty())
            writeLoss(now);
        MergeLoss(pendingLoss_, taken);
    }
    if (pendingLoss_.Empty() || (!flush && lossLoggedAt_ && now - *lossLoggedAt_ < lossLineEvery))
        return;
    writeLoss(now);
}

void ChannelRow::writeLoss(Clock::time_point now)
{
    const StreamLoss loss = std::exchange(pendingLoss_, StreamLoss{});
    lossLoggedAt_ = now;
    const auto at = std::chrono::system_clock::now();
    for (const StreamLossLine& line : StreamLossLines(loss)) {
        log_.Record(index_, line.Text, at);
        emit LossRecorded(line.Part, line.Text);
    }
}

ChannelStatus ChannelRow::read(const KernelView& kernel, Clock::time_point now)
{
    ChannelStatus status;
    lossInRead_ = false;
    if (worker_.isNull())
        return status;
    const ChannelCounters& counters = worker_->Counters();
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
    status.InterfaceIndex = hold_.Follow(*channel, kernel);
    const InterfaceReading& reading = kernel.Interface(status.InterfaceIndex);
    const HoldJudgement hold = hold_.Judge(*channel, kernel, reading, now);
    const std::optional<LinkState>& link = reading.Link;
    if (link) {
        status.InterfaceName = link->Name;
        status.InterfaceUp = link->Up;
    } else {
        status.FormerInterfaceName
            = status_.InterfaceName.empty() ? status_.FormerInterfaceName : status_.InterfaceName;
    }
    status.HeldByKernel = hold.Held;
    status.DroppedByKernel = hold.DroppedForGood;
    status.Mld = hold.Mld;

    const ReceiveCounts counts = counters.Read();
    status.MostStreams = status_.MostStreams;
    TakeCounts(status, counts, counters.Stream(), counters.Services());
    status.Queue = counters.Queue();
    lossInRead_ = LossRose(status_, status);
    if (lossInRead_)
        lossAt_ = now;
    if (ErrorsRose(status_, status))
        errorsAt_ = now;
    if (AlarmRose(status_, status))
        alarmAt_ = now;
    // The first span starts at the join, not at the click: a slow lookup does not
    // dilute the first rate.
    if (!rateStarted_) {
        rateStarted_ = true;
        rateSince_ = channel->JoinedAt;
        rateDatagrams_ = 0;
    }
    status.Rate = status_.Rate;
    if (now - rateSince_ >= rateSpan) {
        status.Rate = static_cast<double>(counts.Datagrams - rateDatagrams_) / seconds(now - rateSince_);
        rateDatagrams_ = counts.Datagrams;
        rateSince_ = now;
    }
    if (!counts.LastSender.empty()) {
        status.LastSender = counts.LastSender;
        status.SecondsSinceLast = std::max(0.0, seconds(now - counts.LastSenderAt));
    }

    const bool lost = !link || !link->Up || status.HeldByKernel == false;
    const bool flowing = counts.LastFromSource && now - *counts.LastFromSource < quietAfter;
    status.State = lost ? ChannelState::Lost : flowing ? ChannelState::Receiving : ChannelState::Joined;
    status.WithLoss = status.State == ChannelState::Receiving && lossAt_ && now - *lossAt_ < lossShownFor;
    status.WithErrors = status.State == ChannelState::Receiving && errorsAt_ && now - *errorsAt_ < lossShownFor;
    status.WithAlarm = status.State == ChannelState::Receiving && alarmAt_ && now - *alarmAt_ < lossShownFor;
    return status;
}

std::vector<QString> ChannelRow::changes(const ChannelStatus& next) const
{
    std::vector<QString> events;
    if (!hasChannel(next))
        return events;
    const ChannelStatus& before = status_;
    const bool wasJoined = hasChannel(before);

    // The interface's change comes first: it is what the kernel's hold follows,
    // whether both are seen by one refresh or by two.
    if (wasJoined && !before.InterfaceName.empty() && next.InterfaceName.empty())
        events.push_back(QStringLiteral("interface gone"));
    if (wasJoined && !next.InterfaceName.empty() && before.InterfaceUp != next.InterfaceUp)
        events.push_back(next.InterfaceUp ? QStringLiteral("interface up") : QStringLiteral("interface down"));
    // The first hold is the worker's own join, logged at its moment.
    if (next.HeldByKernel == true && before.HeldByKernel != true && heldOnce_)
        events.push_back(QStringLiteral("kernel holds it again"));
    else if (next.HeldByKernel == false && before.HeldByKernel == true)
        events.push_back(QStringLiteral("kernel no longer holds it"));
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

void ChannelRow::record(const QString& what, std::chrono::system_clock::time_point at)
{
    log_.Record(index_, what, at);
    emit Recorded(what);
}
