/*
 * Runs a child process and turns the JSON lines it writes into counts, times and final figures.
 * All parsing happens in take, which the waiting loops call between short blocking waits, so
 * reading goes on without a Qt event loop. Finish chains the normal ending: signal, wait, then the
 * figures gathered on the way.
 */
#include "HeadlessProcess.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <csignal>
#include <stdexcept>

HeadlessProcess::HeadlessProcess(const std::string& program, const QStringList& arguments)
{
    // The wall clock is read as well because the child's lines carry wall-clock times, which can't
    // be compared with Clock's.
    startedAtWall_ = std::chrono::system_clock::now();
    startedAt_ = Clock::now();
    process_.start(QString::fromStdString(program), QStringList{"--headless", "--json"} + arguments);
}

HeadlessProcess::~HeadlessProcess()
{
    Kill();
}

void HeadlessProcess::Kill()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished();
    }
}

void HeadlessProcess::ReadUntil(const std::function<bool()>& condition, const char* what, Clock::duration timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    // Lines are taken in before each test, and the condition is tested before the process state,
    // so a condition met by the child's last lines still succeeds though it has ended.
    for (take(); !condition(); take()) {
        if (process_.state() == QProcess::NotRunning)
            throw std::runtime_error(std::string("the headless program ended before ") + what + ": "
                + process_.readAllStandardError().toStdString());
        if (Clock::now() > deadline)
            throw std::runtime_error(
                std::string("no ") + what + " in time: " + process_.readAllStandardError().toStdString());
        // Waits at most 20 ms, so conditions that depend on time alone are tested again even when
        // the child is silent.
        process_.waitForReadyRead(20);
    }
}

void HeadlessProcess::ReadFor(Clock::duration span)
{
    const Clock::time_point end = Clock::now() + span;
    // The extra second keeps the timeout from striking first: with a span of 5 s the condition
    // holds at 5 s, the timeout only at 6 s.
    ReadUntil([&] { return Clock::now() >= end; }, "the time was up", span + std::chrono::seconds(1));
}

Clock::time_point HeadlessProcess::Stop()
{
    const Clock::time_point at = Clock::now();
    ::kill(Process(), SIGTERM);
    return at;
}

std::optional<Clock::time_point> HeadlessProcess::AwaitEnd(Clock::duration timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    // waitForReadyRead returns as soon as the process ends, so the moment is seen
    // within a few milliseconds even while it writes nothing.
    while (process_.state() != QProcess::NotRunning) {
        take();
        if (Clock::now() > deadline)
            return std::nullopt;
        process_.waitForReadyRead(20);
    }
    // The moment is noted before the last lines are parsed, so that parsing adds nothing to it;
    // that last pass picks up what was written just before the end, such as final objects.
    const Clock::time_point at = Clock::now();
    take();
    return at;
}

std::map<int, FinalCounts> HeadlessProcess::Finish()
{
    Stop();
    if (!AwaitEnd(std::chrono::seconds(10)))
        throw std::runtime_error("the headless program did not end within 10 s of SIGTERM");
    return finals_;
}

void HeadlessProcess::take()
{
    while (process_.canReadLine()) {
        // A line that isn't a JSON object gives an empty one, which matches none of the cases
        // below and is passed over.
        const QJsonObject object = QJsonDocument::fromJson(process_.readLine()).object();
        const QString event = object.value("event").toString();
        if (event == "error" && firstError_.empty())
            firstError_ = "CH" + std::to_string(object.value("channel").toInt()) + ": "
                + object.value("text").toString().toStdString();
        if (event == "joined") {
            ++joined_;
            const QDateTime at = QDateTime::fromString(object.value("time").toString(), Qt::ISODateWithMs);
            // Keeps the latest stamp, not the last one read: after 120 ms, a line stamped 95 ms
            // changes nothing.
            lastJoinedAt_ = std::max(lastJoinedAt_,
                std::chrono::system_clock::time_point(std::chrono::milliseconds(at.toMSecsSinceEpoch())));
        }
        // A later final object for the same channel replaces the earlier one, and a figure it
        // lacks counts as 0.
        if (object.value("final").toBool() && object.contains("channel"))
            finals_[object.value("channel").toInt()]
                = {object.value("datagrams").toDouble(), object.value("dropped_by_host").toDouble()};
    }
}
