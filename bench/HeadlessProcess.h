#pragma once

// "velmira --headless --json" as a child of the benchmark: its lines read as they
// come, so that its output never blocks it, and what they say kept; killed if it
// is still there when this goes.

#include "Joiner.h"

#include <QProcess>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

// A channel's figures in its final object.
struct FinalCounts {
    double Datagrams = 0;
    double DroppedByHost = 0;
};

class HeadlessProcess {
public:
    HeadlessProcess(const std::string& program, const QStringList& arguments);
    ~HeadlessProcess();
    HeadlessProcess(const HeadlessProcess&) = delete;
    HeadlessProcess& operator=(const HeadlessProcess&) = delete;

    pid_t Process() const { return static_cast<pid_t>(process_.processId()); }
    // Right before the start.
    Clock::time_point StartedAt() const { return startedAt_; }

    // Reads what it wrote until the condition holds; throws when it ends first or
    // the timeout passes.
    void ReadUntil(
        const std::function<bool()>& condition, const char* what, Clock::duration timeout = std::chrono::seconds(10));
    // Reads what it writes for a while; throws when it ends meanwhile.
    void ReadFor(Clock::duration span);

    // The "joined" events so far, and the time the latest of them carries after
    // the start, both by the wall clock the program stamps its lines with.
    int Joined() const { return joined_; }
    std::chrono::system_clock::duration LastJoinAfterStart() const { return lastJoinedAt_ - startedAtWall_; }
    // "CHn: text" of the first "error" event; empty while there is none.
    const std::string& FirstError() const { return firstError_; }

    // Sends SIGTERM; Stop gives the moment right before.
    Clock::time_point Stop();
    // Reads what it writes until it ends, and gives the moment it was seen to;
    // none when the timeout passes first.
    std::optional<Clock::time_point> AwaitEnd(Clock::duration timeout);
    // Ends it with SIGKILL and waits for it to be gone.
    void Kill();
    // Each channel's final object so far, by channel number.
    const std::map<int, FinalCounts>& Finals() const { return finals_; }

    // Stops it, awaits its end and gives the final objects.
    std::map<int, FinalCounts> Finish();

private:
    void take();

    QProcess process_;
    Clock::time_point startedAt_;
    std::chrono::system_clock::time_point startedAtWall_;
    int joined_ = 0;
    std::chrono::system_clock::time_point lastJoinedAt_;
    std::string firstError_;
    std::map<int, FinalCounts> finals_;
};
