#pragma once

#include "ExitStatus.h"
#include "HeadlessHost.h"
#include "engine/ChannelRequest.h"

#include "engine/ChannelCounters.h"
#include "engine/ChannelFigures.h"
#include "engine/ChannelStatus.h"
#include "engine/EventLog.h"
#include "engine/PairFeed.h"
#include "engine/PairFigures.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

class ChannelRow;
class ChannelStatusBoard;
class TMC_Thread;

struct HeadlessOptions {
    std::vector<ChannelRequest> Channels;
    bool Json = false;
    double IntervalSeconds = 1;
    std::optional<double> DurationSeconds;
    double MaxLossPercent = 0;
    bool FailOnErrors = false;
};

// A headless run: every channel joined by a worker of its own, as a row joins it
// but sharing its port with the run's other channels, its figures written every
// interval, until the duration passes, a stop signal comes or no channel is left
// running; then every channel is left and the final figures written. The two legs
// of each a=group:DUP pair are also merged by RTP sequence number, and the pair's
// figures written after its channels'. Lives on the main thread.
class HeadlessRun : public QObject {
public:
    HeadlessRun(HeadlessOptions options, HeadlessHost& host);
    ~HeadlessRun() override;

    // Starts the workers and the timers.
    void Start();
    // Leaves every channel, writes the final figures and ends the event loop with
    // the run's exit status. Once only.
    void Stop();

    // Every channel's figures now.
    std::vector<ChannelFigures> Figures() const;
    // Every merged pair's figures now, with the last interval's skew.
    std::vector<PairFigures> Pairs() const;

private:
    struct Channel {
        ChannelRequest Request;
        QPointer<TMC_Thread> Worker;
        std::thread::id Thread;
        ChannelStatus Status; // as last read while the worker ran
        ReceiveCounts Counts; // likewise, and once more as the worker ends
        std::optional<StreamCounts> Stream;
        TsServices Services;
        // The span the final rate is the mean over.
        std::optional<std::chrono::steady_clock::time_point> JoinedAt;
        std::optional<std::chrono::steady_clock::time_point> EndedAt;
        bool JoinReported = false;
        bool Ended = false;
        bool SetUpFailed = false;
    };

    // The legs of an a=group:DUP pair, leg 1 first.
    struct Pair {
        size_t First = 0;
        size_t Second = 0;
        std::shared_ptr<PairFeed> Feed = std::make_shared<PairFeed>();
        PairSkew LastSkew; // the last interval's
        PairSkew RunSkew;
        bool NotMergeable = false; // a leg carries no RTP, or numbers the other's do not match: judged alone
        bool SaidLagBeyondBound = false;
    };

    void startChannel(size_t index);
    // Says once that a pair whose leg turned out to carry no RTP, or whose legs'
    // numbers do not match, is not merged; gives whether it is merged.
    bool checkMergeable(Pair& pair);
    // Says once that a leg lagged past what the merge waits for.
    void sayLagBeyondBound(Pair& pair);
    PairFigures figuresOf(const Pair& pair, const PairSkew& skew) const;
    void writePairs(const QDateTime& now, bool final);
    void refresh();
    // Says "joined" for each channel whose worker has joined since; gives whether
    // a channel is still setting up.
    bool reportJoins();
    void writeInterval();
    void writeEvent(size_t index, const QString& event, const std::string& text, QJsonObject more = {});
    void write(const std::string& line);
    void awaitEnd();
    void onBox(std::thread::id asking, const std::string& line);
    void onWorkerEnding(size_t index, TMC_Thread& worker);
    ChannelFigures figuresOf(size_t index) const;
    int exitStatus() const;
    ChannelRow& rowOf(size_t index) const;

    HeadlessOptions options_;
    HeadlessHost& host_;
    std::vector<Channel> channels_;
    std::vector<Pair> pairs_;
    // The rows' events are written as lines as they come; the log is kept only
    // because every row records into one.
    EventLog log_;
    // One set of rows for all channels: one refresh, one read of the kernel's tables.
    std::unique_ptr<ChannelStatusBoard> board_;
    QTimer interval_;
    QTimer duration_;
    QTimer settingUp_;
    bool stopping_ = false;
    bool outputFailed_ = false;
    std::optional<std::chrono::steady_clock::time_point> end_; // with --duration
};
