/*
 * Runs the cost probe as a child process and turns its printed lines into start-up time, peak
 * memory and idle processor use. The arguments carry three fresh groups, each with port 0. An
 * unsuccessful run or an incomplete set of figures throws with the probe's output in the message.
 */
#include "Figures.h"

#include "support/Kernel.h"
#include "support/Probe.h"

#include <sstream>
#include <stdexcept>

namespace {

// Covers all but the idle spans, whose two lengths are added: 5 s of idle allows 30 s.
constexpr auto bound = std::chrono::seconds(20);

} // namespace

Startup MeasureProgram(Program program, const std::string& probe, Clock::duration idle, bool monitor)
{
    QStringList arguments{program == Program::Velmira ? "velmira" : "bare", "2001:db8::1"};
    for (int row = 0; row < 3; ++row)
        arguments << QString::fromStdString(UniqueGroup()) << "0";
    if (idle > Clock::duration::zero())
        arguments << "--idle" << QString::number(std::chrono::duration<double>(idle).count());
    if (monitor)
        arguments << "--monitor";
    // The start is noted right before the process is made, on the clock the probe
    // reads too (CLOCK_MONOTONIC is the same for every process).
    const ProbeRun run = RunProbe(QString::fromStdString(probe), arguments, {},
        bound + 2 * std::chrono::duration_cast<std::chrono::milliseconds>(idle));
    std::string text;
    for (const std::string& line : run.Lines)
        text += line + "\n";
    if (!run.Finished || run.Crashed || run.ExitCode != 0)
        throw std::runtime_error("the program cost probe failed: " + text);

    std::istringstream lines(text);
    std::string key;
    // Negative marks a figure the probe has not printed.
    long long shownAt = -1;
    long peakKiB = -1;
    std::vector<double> idleCpu;
    while (lines >> key) {
        if (key == "shown")
            lines >> shownAt;
        else if (key == "peak-rss-kib")
            lines >> peakKiB;
        else if (double value = 0; key == "idle-cpu-ms-per-s" && lines >> value)
            idleCpu.push_back(value);
    }
    // The probe prints one figure per idle span, two spans in all, or none without --idle.
    const size_t spans = idle > Clock::duration::zero() ? 2 : 0;
    if (shownAt < 0 || peakKiB < 0 || idleCpu.size() != spans)
        throw std::runtime_error("the program cost probe said: " + text);
    // A frame shown at 5.25 s on the shared clock after a start at 5 s gives 250 ms.
    const auto shown = Clock::time_point(std::chrono::nanoseconds(shownAt)) - run.Started;
    return {std::chrono::duration<double, std::milli>(shown).count(), peakKiB / 1024.0, std::move(idleCpu)};
}
