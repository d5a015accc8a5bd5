#pragma once

// The headless program with a whole lineup: a thousand silent channels in one run,
// each on a group of its own, joined on the host's end of a namespace pair.

#include "Joiner.h"

#include <string>

class NamespacePair;

struct LineupRun {
    double JoinedSeconds; // from the start to the time the last "joined" event carries
    double JoinedReadSeconds; // from the start to the last "joined" event read from its output
    double IdleCpuPercent; // the whole process, all threads, of one core, over the idle span
    double PeakRssMiB; // VmHWM right before the stop
    double StopSeconds; // from SIGTERM to the process's end; the limit when it had to be killed
    double StillHeld; // of its channels, those /proc/net/mcfilter6 still lists once it has ended
};

// The channels joined by one run with no traffic, idle for the span once all are
// joined and settled, then stopped with SIGTERM.
LineupRun MeasureLineup(const std::string& program, const NamespacePair& link, int channels, Clock::duration idle);

// The channels in one run of "--duration seconds": from its start to its end, in
// seconds; the limit when it had to be killed.
double LineupDurationSeconds(const std::string& program, const NamespacePair& link, int channels, double seconds);
