/*
 * Runs a child program to its end, or kills it at the bound, and gathers what it did into one
 * ProbeRun. After the start, a single loop on the calling thread polls the process, takes its
 * output lines, answers "joined" with "go" and forwards standard error. Only a run that ended
 * before the bound gets its exit code, crash flag and error lines.
 */
#include "Probe.h"

#include <QProcess>

#include <cstdio>

ProbeRun RunProbe(const QString& program, const QStringList& arguments, const std::function<void()>& onJoined,
    std::chrono::milliseconds bound)
{
    using Clock = std::chrono::steady_clock;
    ProbeRun run;
    QProcess process;
    // Standard error is passed on as it comes, and kept.
    QByteArray errors;
    const auto passOnErrors = [&] {
        const QByteArray more = process.readAllStandardError();
        std::fwrite(more.constData(), 1, static_cast<size_t>(more.size()), stderr);
        errors += more;
    };
    run.Started = Clock::now();
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s: %s\n", qPrintable(program), qPrintable(process.errorString()));
        return run;
    }
    const auto deadline = Clock::now() + bound;
    Clock::time_point exiting{};
    while (Clock::now() < deadline) {
        // The wait also lets QProcess read the child's pipes, as no event loop runs here.
        const bool ended = process.waitForFinished(5);
        while (process.canReadLine()) {
            run.Lines.push_back(process.readLine().trimmed().toStdString());
            if (run.Lines.back() == "exiting")
                exiting = Clock::now();
            if (run.Lines.back() == "joined") {
                // onJoined blocks this loop and its time counts against the bound; the child gets
                // "go" only after it returns.
                if (onJoined)
                    onJoined();
                process.write("go\n");
            }
        }
        passOnErrors();
        if (ended || process.state() == QProcess::NotRunning) {
            run.Finished = true;
            break;
        }
    }
    if (!run.Finished) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    passOnErrors();
    for (const QByteArray& line : errors.split('\n'))
        if (!line.isEmpty())
            run.Errors.push_back(line.toStdString());
    run.Crashed = process.exitStatus() == QProcess::CrashExit;
    run.ExitCode = process.exitCode();
    // Without an "exiting" line, Closing keeps its -1 ms.
    if (exiting != Clock::time_point{})
        run.Closing = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - exiting);
    return run;
}
