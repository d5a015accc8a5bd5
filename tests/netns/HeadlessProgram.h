/*
 * Starts a child process in the constructor and collects what it writes until it ends or the
 * object goes out of scope. WaitFor(), Joined() and Finish() pump its output: take() cuts it into
 * lines and, in JSON mode, sorts these into objects and lines that are not an object. The getters
 * give what has been collected so far, so a caller waits or finishes first and reads afterwards.
 * Standard error and the exit status are there only once Finish() has returned.
 */
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The program run headless in the host's namespace, its standard output read
// line by line as it comes.
class HeadlessProgram {
public:
    enum class Output { Json, Text };

    explicit HeadlessProgram(const QStringList& arguments, Output output = Output::Json)
        : json_(output == Output::Json)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With these gone the child can't pick up the display or the Qt platform of the session
        // that runs the tests.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        // The system's error texts in English, as the tests compare them.
        environment.insert("LC_ALL", "C");
        process_.setProcessEnvironment(environment);
        process_.start(
            VELMIRA_PROGRAM, QStringList{"--headless"} + (json_ ? QStringList{"--json"} : QStringList{}) + arguments);
    }

    ~HeadlessProgram()
    {
        // Killed and waited for, so that a test that returns early on a failed ASSERT leaves no
        // child behind.
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }

    // Waits until the lines read so far satisfy the predicate.
    bool WaitFor(const std::function<bool(const std::vector<QJsonObject>&)>& enough, std::chrono::milliseconds bound)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!enough(objects_)) {
            // Past the deadline or after the program's end the predicate gets one last look at the
            // lines taken in the previous round.
            if (std::chrono::steady_clock::now() > deadline || process_.state() == QProcess::NotRunning)
                return enough(objects_);
            process_.waitForReadyRead(50);
            take();
        }
        return true;
    }

    bool Joined(int channels)
    {
        return WaitFor(
            [&](const std::vector<QJsonObject>& objects) {
                // The count must match exactly, so Joined(1) fails if two channels have joined by
                // the first look. Text mode ignores the objects and counts lines instead.
                return (json_ ? count(objects, "joined")
                              : std::count_if(lines_.begin(), lines_.end(),
                                  [](const std::string& line) { return line.ends_with(" joined"); }))
                    == channels;
            },
            std::chrono::seconds(10));
    }

    bool Finish(std::chrono::milliseconds bound = std::chrono::seconds(20))
    {
        // QProcess also answers false for a process already seen to have ended, so this is called
        // once per run.
        const bool finished = process_.waitForFinished(static_cast<int>(bound.count()));
        take();
        err_ += process_.readAllStandardError().toStdString();
        return finished && process_.exitStatus() == QProcess::NormalExit;
    }

    // Only for a running program: the process id is 0 otherwise, and kill() with 0 signals the
    // caller's whole process group.
    void Signal(int number) const { ::kill(static_cast<pid_t>(process_.processId()), number); }
    int Status() const { return process_.exitCode(); }
    const std::vector<QJsonObject>& Objects() const { return objects_; }
    // Every line of standard output so far, as written.
    const std::vector<std::string>& Lines() const { return lines_; }
    const std::string& Err() const { return err_; }
    bool AllLinesParsed() const { return unparsed_.empty(); }
    const std::vector<std::string>& Unparsed() const { return unparsed_; }

    std::vector<QJsonObject> Finals() const
    {
        std::vector<QJsonObject> finals;
        for (const QJsonObject& object : objects_)
            if (object.value("final").toBool())
                finals.push_back(object);
        return finals;
    }

    static int count(const std::vector<QJsonObject>& objects, const char* event)
    {
        return static_cast<int>(std::count_if(objects.begin(), objects.end(),
            [&](const QJsonObject& object) { return object.value("event").toString() == event; }));
    }

private:
    void take()
    {
        // Only whole lines are taken; the start of a line stays in QProcess's buffer until its
        // newline arrives.
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().trimmed();
            lines_.push_back(line.toStdString());
            if (!json_)
                continue;
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            // Valid JSON that is not an object, such as an array, counts as unparsed too, and so
            // does an empty line.
            if (error.error != QJsonParseError::NoError || !document.isObject())
                unparsed_.push_back(line.toStdString());
            else
                objects_.push_back(document.object());
        }
    }

    bool json_;
    QProcess process_;
    std::vector<std::string> lines_;
    std::vector<QJsonObject> objects_;
    std::vector<std::string> unparsed_;
    std::string err_;
};
