#include "HeadlessRun.h"

#include "Report.h"

#include "engine/ChannelReceiver.h"
#include "engine/ChannelStatusBoard.h"
#include "engine/EventText.h"
#include "engine/KernelHold.h"
#include "engine/MC_Thread.h"
#include "host/Links.h"
#include "platform/Thread.h"

#include <QDateTime>
#include <QJsonArray>

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace std::chrono_literals;

// The run ends within a second of being told to: the workers leave within a few
// milliseconds, the rest is margin for a loaded machine.
constexpr std::chrono::milliseconds stopBound{800};
// How often a join is looked for while channels set up, so "joined" comes out
// close to when it happened, in order with what follows.
constexpr std::chrono::milliseconds setUpLook{5};

std::optional<int> portNumber(const std::string& text)
{
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return port;
}

// A steady-clock moment as the wall-clock time it was, cut to the millisecond only
// at the end, as the times of the other lines are: a join is never said a
// millisecond before a line that came after it.
QDateTime wallTimeOf(std::chrono::steady_clock::time_point at)
{
    const auto ago
        = std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::steady_clock::now() - at);
    const auto wall = std::chrono::system_clock::now() - ago;
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count(), Qt::UTC);
}

// Whether the kernel's tables, read after the leave, still show the channel held
// (another program's membership, or a worker that did not end in time); as it
// stood for a channel that never joined.
std::optional<bool> heldAfterLeave(const KernelView& kernel, const ChannelFigures& figures)
{
    in6_addr group{};
    in6_addr source{};
    if (inet_pton(AF_INET6, figures.Group.c_str(), &group) != 1
        || inet_pton(AF_INET6, figures.Source.c_str(), &source) != 1)
        return figures.Held;
    return HeldInTables(figures.InterfaceIndex, kernel, group, source);
}

} // namespace

HeadlessRun::HeadlessRun(HeadlessOptions options, HeadlessHost& host)
    : options_(std::move(options))
    , host_(host)
{
    for (const ChannelRequest& request : options_.Channels)
        channels_.emplace_back().Request = request;
    for (size_t index = 0; index < channels_.size(); ++index) {
        const ChannelRequest& request = channels_[index].Request;
        if (request.Leg == 1 && request.PairedWith > 0) {
            Pair& pair = pairs_.emplace_back();
            pair.First = index;
            pair.Second = static_cast<size_t>(request.PairedWith - 1);
        }
    }
    board_ = std::make_unique<ChannelStatusBoard>(log_, static_cast<int>(channels_.size()));
    for (size_t index = 0; index < channels_.size(); ++index) {
        ChannelRow& row = board_->Row(static_cast<int>(index));
        connect(&row, &ChannelRow::Recorded, this, [this, index](const QString& what) {
            if (what == EventText::Left())
                writeEvent(index, QStringLiteral("left"), "left");
            else
                writeEvent(index, QStringLiteral("status"), what.toStdString(), {{"text", what}});
        });
        connect(&row, &ChannelRow::LossRecorded, this, [this, index](const StreamLoss& part, const QString& what) {
            const StreamEvent event = StreamEventOf(part);
            QJsonObject more = event.More;
            more.insert("text", what);
            writeEvent(index, event.Name, what.toStdString(), more);
        });
    }
    host_.OnBox = [this](std::thread::id asking, const std::string& line) { onBox(asking, line); };
    interval_.setInterval(std::chrono::milliseconds(static_cast<int64_t>(options_.IntervalSeconds * 1000)));
    connect(&interval_, &QTimer::timeout, this, [this] { writeInterval(); });
    settingUp_.setInterval(setUpLook);
    connect(&settingUp_, &QTimer::timeout, this, [this] {
        if (!reportJoins())
            settingUp_.stop();
    });
    duration_.setSingleShot(true);
    connect(&duration_, &QTimer::timeout, this, [this] { awaitEnd(); });
}

HeadlessRun::~HeadlessRun()
{
    host_.OnBox = nullptr;
}

ChannelRow& HeadlessRun::rowOf(size_t index) const
{
    return board_->Row(static_cast<int>(index));
}

void HeadlessRun::Start()
{
    for (size_t index = 0; index < channels_.size(); ++index) {
        const ChannelRequest& request = channels_[index].Request;
        if (request.PairedWith > static_cast<int>(index))
            writeEvent(index, QStringLiteral("pair"),
                "pairs with CH" + std::to_string(request.PairedWith) + " (a=group:DUP)",
                {{"paired_with", request.PairedWith}});
        if (request.InterfaceByRoute) {
            const std::optional<LinkState> link = ReadLink(request.InterfaceIndex);
            const std::string name = link ? link->Name : std::string("interface");
            writeEvent(index, QStringLiteral("interface"),
                "on " + name + " (" + std::to_string(request.InterfaceIndex) + "), picked by the route to the source",
                {{"interface", QString::fromStdString(name)}, {"ifindex", request.InterfaceIndex},
                    {"text", QStringLiteral("picked by the route to the source")}});
        }
    }
    for (size_t index = 0; index < channels_.size(); ++index)
        startChannel(index);
    interval_.start();
    settingUp_.start();
    if (options_.DurationSeconds) {
        end_ = std::chrono::steady_clock::now()
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(*options_.DurationSeconds));
        awaitEnd();
    }
}

// A timer holds at most 24.8 days in milliseconds: a longer run is waited out a
// day at a time.
void HeadlessRun::awaitEnd()
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        Stop();
        return;
    }
    duration_.start(std::min<std::chrono::milliseconds>(left, std::chrono::hours(24)));
}

// The same steps as a row's Join, with no buttons to show the state on.
void HeadlessRun::startChannel(size_t index)
{
    Channel& channel = channels_[index];
    auto* worker = new TMC_Thread(true);
    worker->FreeOnTerminate = true;
    worker->SetMC_Address(channel.Request.Group);
    worker->SetMC_Port(channel.Request.Port);
    worker->SetSRC_Address(channel.Request.Source);
    worker->SetIFNUM(channel.Request.InterfaceIndex);
    worker->SharePort();
    for (const Pair& pair : pairs_)
        if (pair.First == index || pair.Second == index)
            worker->FeedPair(pair.Feed, pair.First == index ? 0 : 1);
    // The worker's own end handler still runs; before it, its last counts are taken.
    worker->OnTerminate = [this, index, worker, ending = worker->OnTerminate](TObject* sender) {
        onWorkerEnding(index, *worker);
        ending(sender);
    };
    channel.Worker = worker;
    rowOf(index).Start(*worker);
    worker->Resume();
    channel.Thread = worker->ThreadId();
}

void HeadlessRun::onWorkerEnding(size_t index, TMC_Thread& worker)
{
    Channel& channel = channels_[index];
    channel.Ended = true;
    channel.EndedAt = std::chrono::steady_clock::now();
    if (const std::optional<JoinedChannel> joined = worker.Counters().Channel())
        channel.JoinedAt = joined->JoinedAt;
    channel.Counts = worker.Counters().Read();
    channel.Stream = worker.Counters().Stream();
    channel.Services = worker.Counters().Services();
    rowOf(index).FlushLoss();
    // A worker that ends without having joined, unless told to stop, could not set
    // its channel up; it has said why on standard error.
    channel.SetUpFailed = !worker.Counters().Channel() && !stopping_;
    if (stopping_)
        return;
    bool running = false;
    for (const Channel& other : channels_)
        running = running || !other.Ended;
    // Nothing is left to watch.
    if (!running)
        QMetaObject::invokeMethod(this, &HeadlessRun::Stop, Qt::QueuedConnection);
}

void HeadlessRun::onBox(std::thread::id asking, const std::string& line)
{
    for (size_t index = 0; index < channels_.size(); ++index)
        if (channels_[index].Thread == asking) {
            writeEvent(index, QStringLiteral("error"), line, {{"text", QString::fromStdString(line)}});
            return;
        }
}

bool HeadlessRun::reportJoins()
{
    bool settingUp = false;
    std::vector<size_t> found;
    for (size_t index = 0; index < channels_.size(); ++index) {
        Channel& channel = channels_[index];
        if (channel.JoinReported || channel.Worker.isNull())
            continue;
        const std::optional<JoinedChannel> joined = channel.Worker->Counters().Channel();
        if (!joined) {
            settingUp = true;
            continue;
        }
        channel.JoinReported = true;
        channel.JoinedAt = joined->JoinedAt;
        found.push_back(index);
    }
    // The workers join in parallel: the joins one look finds come out in the order
    // they happened, not in the channels' order.
    std::stable_sort(found.begin(), found.end(),
        [this](size_t one, size_t other) { return *channels_[one].JoinedAt < *channels_[other].JoinedAt; });
    for (const size_t index : found) {
        const QDateTime at = wallTimeOf(*channels_[index].JoinedAt);
        if (options_.Json)
            write(JsonLine(EventObject(at, static_cast<int>(index) + 1, QStringLiteral("joined"))));
        else
            write(EventLine(at, static_cast<int>(index) + 1, "joined"));
    }
    return settingUp;
}

void HeadlessRun::refresh()
{
    reportJoins();
    // The state words then agree with the counts written beside them.
    board_->Refresh();
    for (size_t index = 0; index < channels_.size(); ++index) {
        Channel& channel = channels_[index];
        if (channel.Worker.isNull())
            continue;
        const ChannelCounters& counters = channel.Worker->Counters();
        channel.Status = rowOf(index).Status();
        channel.Counts = counters.Read();
        channel.Stream = counters.Stream();
        channel.Services = counters.Services();
    }
}

ChannelFigures HeadlessRun::figuresOf(size_t index) const
{
    const Channel& channel = channels_[index];
    // While the worker runs, the set's snapshot of its row, which every face reads
    // (the window's rows, /metrics), refreshed once a second and at each interval;
    // once it has ended, the counts it ended with.
    const bool running = !channel.Worker.isNull() && !stopping_;
    ChannelStatus status = running ? rowOf(index).Status() : channel.Status;
    if (!running && channel.Stream)
        TakeCounts(status, channel.Counts, *channel.Stream, channel.Services);
    ChannelFigures figures = FiguresOfStatus(static_cast<int>(index) + 1, status);
    // A channel that has not joined is shown as it was asked for.
    if (status.Group.empty()) {
        figures.Group = channel.Request.Group;
        figures.Source = channel.Request.Source;
        figures.Port = portNumber(channel.Request.Port);
        figures.InterfaceIndex = channel.Request.InterfaceIndex;
        const std::optional<LinkState> link = ReadLink(figures.InterfaceIndex);
        figures.Interface = link ? link->Name : std::string();
        figures.Held = false;
    }
    return figures;
}

bool HeadlessRun::checkMergeable(Pair& pair)
{
    if (pair.NotMergeable)
        return false;
    for (const size_t leg : {pair.First, pair.Second}) {
        const std::optional<StreamCounts>& stream = channels_[leg].Stream;
        if (!stream || stream->Payload == StreamPayload::Recognising || IsRtpPayload(stream->Payload))
            continue;
        pair.NotMergeable = true;
        const int first = static_cast<int>(pair.First) + 1;
        const int second = static_cast<int>(pair.Second) + 1;
        const std::string text = "pair CH" + std::to_string(first) + "+CH" + std::to_string(second)
            + " is not merged: CH" + std::to_string(leg + 1) + " carries " + StreamPayloadName(stream->Payload)
            + ", not RTP; each leg is judged on its own";
        writeEvent(pair.First, QStringLiteral("not_mergeable"), text,
            {{"pair", QJsonArray{first, second}}, {"text", QString::fromStdString(text)}});
        return false;
    }
    if (pair.Feed->Mergeable())
        return true;
    pair.NotMergeable = true;
    const int first = static_cast<int>(pair.First) + 1;
    const int second = static_cast<int>(pair.Second) + 1;
    const std::string text = "pair CH" + std::to_string(first) + "+CH" + std::to_string(second)
        + " is not merged: the same sequence numbers carry different RTP timestamps on its legs; each leg is judged on "
          "its own";
    writeEvent(pair.First, QStringLiteral("not_mergeable"), text,
        {{"pair", QJsonArray{first, second}}, {"text", QString::fromStdString(text)}});
    return false;
}

void HeadlessRun::sayLagBeyondBound(Pair& pair)
{
    if (pair.SaidLagBeyondBound || !pair.Feed->LagBeyondBound())
        return;
    pair.SaidLagBeyondBound = true;
    const int first = static_cast<int>(pair.First) + 1;
    const int second = static_cast<int>(pair.Second) + 1;
    const std::string text = "pair CH" + std::to_string(first) + "+CH" + std::to_string(second) + ": a leg lags beyond "
        + std::to_string(PairMerge::MaxLagNs / 1'000'000'000) + " s; what it brings later is not waited for";
    writeEvent(pair.First, QStringLiteral("lag_beyond_bound"), text,
        {{"pair", QJsonArray{first, second}}, {"text", QString::fromStdString(text)}});
}

PairFigures HeadlessRun::figuresOf(const Pair& pair, const PairSkew& skew) const
{
    return {static_cast<int>(pair.First) + 1, static_cast<int>(pair.Second) + 1, pair.Feed->Counts(), skew};
}

std::vector<PairFigures> HeadlessRun::Pairs() const
{
    std::vector<PairFigures> all;
    for (const Pair& pair : pairs_)
        if (!pair.NotMergeable)
            all.push_back(figuresOf(pair, pair.LastSkew));
    return all;
}

void HeadlessRun::writePairs(const QDateTime& now, bool final)
{
    const int64_t at = ReceiveClockNs();
    for (Pair& pair : pairs_) {
        if (!checkMergeable(pair))
            continue;
        pair.Feed->Settle(at, final);
        sayLagBeyondBound(pair);
        pair.LastSkew = pair.Feed->TakeSkew();
        pair.RunSkew = CombinedSkew(pair.RunSkew, pair.LastSkew);
        const PairFigures figures = figuresOf(pair, final ? pair.RunSkew : pair.LastSkew);
        if (!options_.Json) {
            write(PairLine(now, figures) + (final ? " (final)" : ""));
            continue;
        }
        QJsonObject object = PairObject(now, figures);
        if (final)
            object["final"] = true;
        write(JsonLine(object));
    }
}

std::vector<ChannelFigures> HeadlessRun::Figures() const
{
    std::vector<ChannelFigures> all;
    for (size_t index = 0; index < channels_.size(); ++index)
        all.push_back(figuresOf(index));
    return all;
}

void HeadlessRun::writeInterval()
{
    refresh();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (size_t index = 0; index < channels_.size(); ++index) {
        const ChannelFigures figures = figuresOf(index);
        write(options_.Json ? JsonLine(FiguresObject(now, figures)) : FiguresLine(now, figures));
    }
    writePairs(now, false);
}

void HeadlessRun::writeEvent(size_t index, const QString& event, const std::string& text, QJsonObject more)
{
    // A join is stamped when it happened but found by a look every few
    // milliseconds: one made before this event comes out before it.
    reportJoins();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const int channel = static_cast<int>(index) + 1;
    if (!options_.Json) {
        write(EventLine(now, channel, text));
        return;
    }
    QJsonObject object = EventObject(now, channel, event);
    for (auto item = more.begin(); item != more.end(); ++item)
        object.insert(item.key(), item.value());
    write(JsonLine(object));
}

void HeadlessRun::write(const std::string& line)
{
    if (outputFailed_)
        return;
    if (std::fputs(line.c_str(), stdout) != EOF && std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0)
        return;
    // Closed or full: nobody reads the figures any more, so the run ends, leaving
    // every channel, and says why where it still can.
    outputFailed_ = true;
    std::fprintf(stderr, "velmira: cannot write to standard output: %s\n", std::strerror(errno));
    QMetaObject::invokeMethod(this, &HeadlessRun::Stop, Qt::QueuedConnection);
}

void HeadlessRun::Stop()
{
    if (stopping_)
        return;
    interval_.stop();
    duration_.stop();
    settingUp_.stop();
    // The figures as they stood while the channels were still joined.
    refresh();
    stopping_ = true;
    const size_t stuck = TThread::TerminateAllAndAwaitEnds(stopBound);
    if (stuck > 0)
        std::fprintf(stderr, "velmira: %zu channel(s) did not end in time\n", stuck);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto end = std::chrono::steady_clock::now();
    const KernelView kernel = KernelView::Read();
    for (size_t index = 0; index < channels_.size(); ++index) {
        const Channel& channel = channels_[index];
        ChannelFigures figures = figuresOf(index);
        // What the kernel holds now that the channel is left, not what it held before.
        figures.Held = heldAfterLeave(kernel, figures);
        // The run's figure, not its last second's.
        figures.Rate
            = channel.JoinedAt ? MeanRate(figures.Datagrams, channel.EndedAt.value_or(end) - *channel.JoinedAt) : 0;
        if (options_.Json) {
            write(JsonLine(FinalObject(now, figures)));
        } else {
            write(FiguresLine(now, figures) + " (final)");
        }
    }
    writePairs(now, true);
    // Every channel is left and its figures written: the process ends here. The
    // kernel reclaims the ended workers' threads at once (joining a thousand one by
    // one takes the main thread most of a second), and a thread stuck where it
    // cannot see its stop flag must not touch the host after it is gone; the
    // kernel drops whatever a socket still holds.
    std::fflush(nullptr);
    std::_Exit(exitStatus());
}

int HeadlessRun::exitStatus() const
{
    if (outputFailed_)
        return SetUpFailed;
    std::vector<ChannelOutcome> outcomes;
    for (size_t index = 0; index < channels_.size(); ++index)
        outcomes.push_back({channels_[index].SetUpFailed, figuresOf(index)});
    return JudgeRun(outcomes, options_.MaxLossPercent, Pairs(), options_.FailOnErrors);
}
