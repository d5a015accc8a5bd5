/*
 * Drives a command-line program as a child process behind the Joiner interface and measures its
 * processor time while idle. Channels become arguments, joins are counted from the child's output
 * lines, and a stop is a SIGTERM. The moment of stopping is shared state: it lets Failure tell a
 * requested end from an early one.
 */
#include "Headless.h"

#include "Observe.h"

#include "support/Kernel.h"

#include <QProcess>

#include <csignal>
#include <stdexcept>

namespace {

class HeadlessJoiner : public Joiner {
public:
    explicit HeadlessJoiner(std::string program)
        : program_(std::move(program))
    {
    }
    ~HeadlessJoiner() override
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    void Start(const Channel& channel) override { StartAll({channel}); }

    // One process serves all the channels: each becomes a "-c" argument of the form
    // group,port,source,interface index. Their number is kept as the count of "joined" lines that
    // Joined waits for.
    void StartAll(const std::vector<Channel>& channels)
    {
        QStringList arguments{"--headless", "--json", "--interval", "1"};
        for (const Channel& channel : channels)
            arguments << "-c"
                      << QString::fromStdString(channel.Group + "," + std::to_string(channel.Port) + ","
                             + channel.Source + "," + std::to_string(channel.InterfaceIndex));
        channels_ = static_cast<int>(channels.size());
        startedAt_ = Clock::now();
        process_.start(QString::fromStdString(program_), arguments);
    }

    void Stop() override
    {
        // Set before the signal goes out, because Failure takes an ended process with no stop time
        // for one that ended early.
        stoppedAt_ = Clock::now();
        ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    }

    bool Joined() const override
    {
        // Reading consumes the lines, so the count has to last between calls, and the members are
        // mutable to allow that in a const method. With two channels, a call that finds one
        // "joined" line gives false, and a later one that finds the second gives true. A
        // half-written line stays buffered for a later call.
        while (process_.canReadLine())
            joined_ += process_.readLine().contains("\"event\":\"joined\"") ? 1 : 0;
        return joined_ == channels_;
    }

    bool Ended() const override { return process_.state() == QProcess::NotRunning; }

    std::string Failure() const override
    {
        if (process_.state() == QProcess::NotRunning && stoppedAt_ == Clock::time_point{})
            return "the headless program ended early: " + process_.readAllStandardError().toStdString();
        return "";
    }

    pid_t ThreadId() override { return static_cast<pid_t>(process_.processId()); }
    // Its counts stay in the other process; the drain reads the host's counters instead.
    uint64_t Taken() const override { throw std::logic_error("the headless program's count is not read"); }

private:
    std::string program_;
    mutable QProcess process_;
    mutable int joined_ = 0;
    int channels_ = 0;
};

} // namespace

MakeJoiner HeadlessProgram(const std::string& program)
{
    // The path is captured by value, since the returned function may be called after the argument
    // is gone.
    return [program] { return std::make_unique<HeadlessJoiner>(program); };
}

double HeadlessIdleCpu(const std::string& program, int channels, Clock::duration span)
{
    HeadlessJoiner joiner(program);
    std::vector<Channel> all;
    for (int i = 0; i < channels; ++i)
        all.push_back({UniqueGroup(), 0, "2001:db8::1", LoopbackIndex()});
    joiner.StartAll(all);
    Await(
        joiner, [&] { return joiner.Joined(); }, "the headless channels to be joined");
    // Past the start-up, so only the steady state is counted.
    ServeFor(std::chrono::milliseconds(1500));
    // Taken while the process runs, since QProcess gives 0 as the id of one that does not.
    const pid_t process = joiner.ThreadId();
    const auto before = ProcessCpu(process);
    const Clock::time_point start = Clock::now();
    ServeFor(span);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpuMs = std::chrono::duration<double, std::milli>(ProcessCpu(process) - before).count();
    joiner.Stop();
    Await(
        joiner, [&] { return joiner.Ended(); }, "the headless program to end");
    // Divided by the time that passed, not the span asked for: 600 ms of processor time over 10 s
    // with 3 channels gives 20. The number of channels must be above zero.
    return cpuMs / seconds / channels;
}
