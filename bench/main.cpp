// Velmira's benchmark: join and leave latency, idle cost, drain and the program's
// start-up, each measured for Velmira's own worker and for a plain POSIX reference
// that does the same work, alternately in one run. Prints a Markdown table and one
// JSON line. Exit status: 0 all targets met, 1 a target missed, 2 a figure failed.
//
//   velmira_bench [--repetitions N] [--idle-seconds S] [--drain-seconds S] [--throughput-seconds S]
//                 [--no-namespaces] [--only TEXT]
//
// --repetitions sets how many alternating pairs (Velmira's run, then the
// reference's) the figures take: 5 unless told; the latencies take four times as
// many, the receive figures at least 7, the headless load and lineup figures at most 3.
//
// --only runs just the parts whose name holds the text ("shared ports": the
// channels sharing a port and the pair; "lineup": a thousand channels in one
// headless run); the others' figures are skipped.
//
// The namespace figures (the wire and drain) need root and iproute2; without them
// they are reported as skipped.

#include "Figures.h"
#include "Headless.h"
#include "Joiner.h"
#include "Lineup.h"
#include "Report.h"
#include "SharedPorts.h"

#include "platform/Thread.h"
#include "platform/UniqueDescriptor.h"
#include "support/BoxRecorder.h"
#include "support/Namespaces.h"
#include "support/TwoLinks.h"
#include "ui/Application.h"

#include <QJsonObject>

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

// Choices from the command line, with the defaults used when an option is absent. The three spans
// are in seconds and may be fractions. Only is empty by default, and since an empty text is found
// in every name, part then runs everything.
struct Options {
    int Repetitions = 5;
    double IdleSeconds = 5;
    double DrainSeconds = 3;
    double ThroughputSeconds = 2;
    bool Namespaces = true;
    std::string Only;
};

// Walks the arguments once. An option that takes a value consumes the next argument through ++i,
// so the loop never looks at that value as an option. Throws std::invalid_argument for anything it
// doesn't know, and main turns that into the usage text.
Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // False for the last argument. A value option standing there matches no branch and ends in
        // the throw, so argv is never read past its end.
        const bool hasValue = i + 1 < argc;
        // The lower bound of 1 also covers text that isn't a number, which atoi reads as 0, so
        // each measuring loop in main runs at least once.
        if (option == "--repetitions" && hasValue)
            options.Repetitions = std::max(1, std::atoi(argv[++i]));
        else if (option == "--idle-seconds" && hasValue)
            options.IdleSeconds = std::atof(argv[++i]);
        else if (option == "--drain-seconds" && hasValue)
            options.DrainSeconds = std::atof(argv[++i]);
        else if (option == "--throughput-seconds" && hasValue)
            options.ThroughputSeconds = std::atof(argv[++i]);
        else if (option == "--no-namespaces")
            options.Namespaces = false;
        else if (option == "--only" && hasValue)
            options.Only = argv[++i];
        else
            throw std::invalid_argument("unknown option " + option);
    }
    return options;
}

// Turns an option's seconds into the clock's own unit. Going through duration<double> keeps
// fractions, so 0.5 becomes half a second and not zero. What is finer than the clock's tick is cut
// off.
Clock::duration seconds(double count)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(count));
}

// Takes the first "model name" line of /proc/cpuinfo. rfind with position 0 tests only the start
// of the line, and the + 2 steps over the colon and the blank behind it. Where the file has no
// such line, the result is "unknown".
std::string cpuModel()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown";
}

// The share of the processors' time that went to work other than idling over a
// second, read from /proc/stat: how quiet the machine was before the run.
double busyShare()
{
    // Reads the first line of /proc/stat, which sums over all processors. The label "cpu" is taken
    // off first so that the numbers follow.
    const auto sample = [] {
        std::ifstream stat("/proc/stat");
        std::string cpu;
        stat >> cpu;
        long long total = 0;
        long long idle = 0;
        long long value = 0;
        // Stops after eight fields, user to steal. The guest times behind them are already
        // contained in user and nice, so adding them would count them twice.
        for (int field = 0; field < 8 && stat >> value; ++field) {
            total += value;
            if (field == 3 || field == 4) // idle and iowait
                idle += value;
        }
        return std::pair{total, idle};
    };
    // The counters run from boot, so only the difference of two samples describes the present. If
    // the total grows by 800 ticks and the idle part by 760, the share is 1 - 760 / 800 = 0.05.
    const auto [total0, idle0] = sample();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto [total1, idle1] = sample();
    // Without a tick between the samples the division would be by zero, so the share is then given
    // as 0.
    return total1 > total0 ? 1.0 - static_cast<double>(idle1 - idle0) / static_cast<double>(total1 - total0) : 0;
}

// Goes to stderr, as do the other notes of a run, so that stdout carries the report alone.
void progress(const char* what)
{
    std::fprintf(stderr, "bench: %s\n", what);
}

// Runs one part of the run, unless only others are asked for; if it throws, its
// figures say so and the rest goes on.
void part(
    const Options& options, const char* what, const std::vector<Figure*>& figures, const std::function<void()>& body)
{
    // A plain, case-sensitive substring search in the part's name. Renaming a part therefore
    // changes what --only selects: "shared ports" finds two parts and "lineup" finds two others.
    if (std::string(what).find(options.Only) == std::string::npos) {
        for (Figure* figure : figures)
            figure->Skipped = "not asked for (--only " + options.Only + ")";
        return;
    }
    progress(what);
    // body runs here, before part returns, which is why callers may capture locals and loop
    // variables by reference. Only exceptions derived from std::exception are caught. Figures
    // filled before the throw keep the values they have and are marked as failed as well, so the
    // list must name every figure the body fills.
    try {
        body();
    } catch (const std::exception& error) {
        for (Figure* figure : figures)
            figure->Failed = error.what();
        std::fprintf(stderr, "bench: %s failed: %s\n", what, error.what());
    }
}

} // namespace

// Registers all figures first, then runs the parts one after another, each filling its own figures
// through references, and prints the report at the end. Parts run in sequence so that they don't
// load the machine for each other. In each pair of values given to Add, Velmira's stands first and
// the reference's second; where there is no reference, the second is 0.
int main(int argc, char** argv)
{
    // The last argument 0 keeps a platform the caller has already set. It has to come before the
    // application object, because Qt picks its platform plugin when that is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr,
            "%s\nusage: %s [--repetitions N] [--idle-seconds S] [--drain-seconds S] [--throughput-seconds S] "
            "[--no-namespaces] [--only TEXT]\n",
            error.what(), argv[0]);
        // A wrong command line shares exit status 2 with a failed figure. Nothing has been
        // measured or printed to stdout by then.
        return 2;
    }
    // Sampled before the application object and any worker exist, so the benchmark's own load
    // doesn't count as the machine's.
    const double busy = busyShare();
    // Only the program name is passed on, so the benchmark's options don't reach the application.
    // The count is a variable of main because Qt keeps a reference to it for as long as the
    // application lives.
    int qtArgc = 1;
    TApplication application(qtArgc, argv);
    Application->Initialize();
    // Declared before the worker maker that is given it, so it is destroyed after that maker.
    const BoxRecorder boxes;
    const MakeJoiner ours = OurWorker(boxes);
    const MakeJoiner reference = Reference();
    // With the default of 5, the latencies take 20 cycles, the receive figures 7 pairs and the
    // headless load and lineup figures 3 runs.
    const int n = options.Repetitions;
    // Cycles are short, so the latencies get more of them.
    const int latencyCycles = 4 * n;
    // The receive loop's CPU per datagram swings most from run to run on a shared
    // machine, so its figures take pairs enough for the spread of their ratios to
    // say something.
    const int receivePairs = std::max(n, 7);

    // The references returned by Add are used until the end of main, across all later calls of
    // Add, so Report has to keep its figures at fixed addresses. Adding them all before the first
    // part also lets a skipped or failed part still mark its figures.
    Report report;
    Figure& joinLoopback = report.Add(
        "join_mcfilter_ms", "join: Resume to (S,G) in mcfilter6, lo", "ms", {AtMostReferencePlus(0.2, "ms")});
    // Two bounds of different kinds: one follows the reference measured on the same machine, the
    // other is absolute and holds however slow the reference is.
    Figure& leaveLoopback = report.Add("leave_mcfilter_ms", "leave: Terminate to (S,G) gone from mcfilter6, lo", "ms",
        {AtMostReferencePlus(1, "ms"), Below(3, "ms")});
    Figure& joinWire = report.Add("join_wire_ms", "join: Resume to first MLDv2 report with (S,G) on the peer", "ms",
        {AtMostReferencePlus(1, "ms")});
    // The kernel sends MLD reports from a work item two jiffies after the call
    // (net/ipv6/mcast.c, mld_ifc_start_work), 8 to 12 ms at 250 Hz, so no program
    // can withdraw a channel on the wire within 3 ms; that bound is the membership's.
    Figure& leaveWire = report.Add("leave_wire_ms", "leave: Terminate to the withdrawing report on the peer", "ms",
        {AtMostReferencePlus(1, "ms")});
    // A ratio lets the bound move with the machine: if the reference costs 0.50 ms/s, 1.10 allows
    // 0.55 ms/s.
    Figure& idleCpu1
        = report.Add("idle_cpu_1_ms_per_s", "idle CPU per channel, 1 channel", "ms/s", {RatioAtMost(1.10)});
    Figure& idleCpu3
        = report.Add("idle_cpu_3_ms_per_s", "idle CPU per channel, 3 channels", "ms/s", {RatioAtMost(1.10)});
    Figure& statusCpu = report.Add("status_idle_cpu_3_ms_per_s",
        "idle CPU per channel, 3 channels, status on, whole process", "ms/s", {RatioAtMost(1.10)});
    Figure& statusRefresh = report.Add("status_refresh_ms_per_s",
        "status refresh of three joined rows, once a second (reference: none)", "ms/s", {Below(0.5, "ms")});
    Figure& monitorCpu = report.Add("monitor_idle_cpu_3_ms_per_s",
        "idle CPU per channel, 3 rows joined, status on, monitor open, whole process (reference: bare Qt window)",
        "ms/s", {RatioAtMost(1.15)});
    Figure& monitorClosedCpu = report.Add("monitor_closed_idle_cpu_3_ms_per_s",
        "idle CPU per channel, 3 rows joined, status on, monitor closed again, whole process (reference: bare Qt "
        "window)",
        "ms/s", {RatioAtMost(1.10)});
    Figure& headlessIdle = report.Add("headless_idle_cpu_3_ms_per_s",
        "headless: idle CPU per channel, 3 channels, whole process (reference: the window's, monitor closed)", "ms/s",
        {RatioAtMost(1.10)});
    // The wake-ups, and the drain figures after them, are given no target; they are there to
    // explain the CPU figures and to be compared with the reference.
    Figure& idleWake1 = report.Add("idle_wakeups_1_per_s", "idle wake-ups per channel, 1 channel", "1/s");
    Figure& idleWake3 = report.Add("idle_wakeups_3_per_s", "idle wake-ups per channel, 3 channels", "1/s");
    Figure& taken500 = report.Add("drain_500_taken_per_s", "drain, 500/s offered: taken", "1/s");
    Figure& dropped500 = report.Add("drain_500_dropped_per_s", "drain, 500/s offered: receive-buffer drops", "1/s");
    Figure& taken5000 = report.Add("drain_5000_taken_per_s", "drain, 5,000/s offered: taken", "1/s");
    Figure& dropped5000 = report.Add("drain_5000_dropped_per_s", "drain, 5,000/s offered: receive-buffer drops", "1/s");
    Figure& headlessTaken5000 = report.Add("headless_drain_5000_taken_per_s",
        "headless: drain, 5,000/s offered: taken (reference: the window's worker)", "1/s");
    Figure& headlessDropped5000 = report.Add("headless_drain_5000_dropped_per_s",
        "headless: drain, 5,000/s offered: receive-buffer drops (reference: the window's worker)", "1/s");
    // The receive loop against a bare batch receiver, at each rate, one channel and three.
    struct ThroughputFigures {
        int Channels;
        int Rate; // 0: unthrottled
        Figure* Taken;
        Figure* Share;
        Figure* Dropped;
        Figure* Cpu;
    };
    // Gets eight entries, two channel counts times four rates. The pointers lead into report and
    // don't own the figures.
    std::vector<ThroughputFigures> throughput;
    // 259,000 datagrams of 1,328 bytes are 259,000 × 1,328 × 8, about 2.75 Gbit/s. The text below
    // repeats the number for the titles and has to change with it.
    constexpr int wholeTarget = 259000;
    const std::string wholeText = "259,000/s";
    for (const int channels : {1, 3})
        for (const int rate : {1000, 10000, 100000, 0}) {
            // Rate 0 is spelled "max" in the key: three channels unthrottled give
            // "receive_3_max_taken_per_s", one channel at 1,000/s gives "receive_1_1000_cpu_us".
            // Keys must stay distinct for each pair of channels and rate.
            const std::string key = std::to_string(channels) + "_" + (rate ? std::to_string(rate) : "max");
            const std::string what = (channels == 1 ? std::string("1 channel, ") : "3 channels, ")
                + (rate ? std::to_string(rate) + "/s in all" : std::string("unthrottled")) + ", 1,328 B RTP";
            // Unthrottled runs get no drop target, since a sender without a limit may outrun any
            // receiver. The bound of 0.5 a second asks for practically none. All the limited rates
            // above are within 100,000; the second condition matters only if a higher one is
            // added.
            std::vector<Target> noDrop;
            if (rate != 0 && rate <= 100000)
                noDrop.push_back(Below(0.5, "1/s"));
            throughput.push_back({channels, rate,
                &report.Add("receive_" + key + "_taken_per_s",
                    "receive, " + what + ": taken (reference: poll + recvmmsg)", "1/s"),
                // The peer's pace differs a little from run to run, unthrottled above all.
                &report.Add("receive_" + key + "_taken_share", "receive, " + what + ": taken of sent", "",
                    {RatioAtLeast(0.95)}),
                &report.Add(
                    "receive_" + key + "_dropped_per_s", "receive, " + what + ": dropped by this host", "1/s", noDrop),
                &report.Add("receive_" + key + "_cpu_us", "receive, " + what + ": CPU per datagram", "µs",
                    {RatioAtMost(1.2)})});
        }
    // One channel as fast as an IPTV multiplex of some 2.7 Gbit/s: taken whole, with
    // nothing dropped by this host, at the highest rate up to that where it is.
    Figure& wholeRate = report.Add("receive_whole_rate_per_s",
        "receive, 1 channel, the highest rate up to " + wholeText
            + " taken whole, 1,328 B RTP (reference: poll + "
              "recvmmsg)",
        "1/s", {AtLeast(0.99 * wholeTarget, "1/s")});
    // Each side's cost is taken at the rate that side managed, so the two may belong to different
    // rates.
    Figure& wholeCpu = report.Add("receive_whole_cpu_us",
        "receive, 1 channel, the highest rate up to " + wholeText + " taken whole: CPU per datagram", "µs",
        {RatioAtMost(1.2)});
    // The headless program with channels sharing a port, and with a pair merged by
    // sequence number, each against the same channels apart.
    constexpr int sharedChannels = 20;
    // For each channel, so twenty of them make 100,000 datagrams a second in all. The titles below
    // spell out the channel count and the rates, so they must be changed together with these
    // constants.
    constexpr int sharedRate = 5000;
    // For each leg, so the two legs together bring 20,000 datagrams a second.
    constexpr int pairRate = 10000;
    Figure& sharedCpu = report.Add("headless_shared_port_cpu_us",
        "headless: 20 channels on one port, 5,000/s each, 1,328 B RTP: CPU per datagram (reference: 20 ports)", "µs",
        {RatioAtMost(1.2)});
    // A share of 1 means every datagram sent was counted. Taking the least channel keeps a loss on
    // one from being hidden by the other nineteen.
    Figure& sharedCounted = report.Add("headless_shared_port_counted_share",
        "headless: 20 channels on one port, 5,000/s each: counted of sent, the least channel (reference: 20 ports)", "",
        {AtLeast(1, "")});
    Figure& pairCpu = report.Add("headless_pair_cpu_us",
        "headless: a pair merged, 10,000/s a leg, 1,328 B RTP: CPU per datagram (reference: its legs as two "
        "channels)",
        "µs", {RatioAtMost(1.3)});
    Figure& pairCounted = report.Add("headless_pair_counted_share",
        "headless: a pair merged, 10,000/s a leg: counted of sent, the lesser leg (reference: its legs as two "
        "channels)",
        "", {AtLeast(1, "")});
    // A whole lineup in one headless run: a thousand silent channels, each on a group
    // of its own, and twenty of them carrying 5,000 datagrams a second each.
    constexpr int lineupChannels = 1000;
    // Fixed, and not taken from --idle-seconds, because the title of the idle figure names the 10
    // s.
    constexpr auto lineupIdle = std::chrono::seconds(10);
    // The figure for --duration allows less than 3 s, which leaves under one second for start,
    // joining a thousand channels and leaving them again.
    constexpr double lineupDuration = 2;
    constexpr int lineupBusyChannels = 20;
    constexpr int lineupBusyRate = 5000;
    Figure& lineupJoined = report.Add("lineup_joined_s",
        "lineup: start to the last of 1,000 channels joined (reference: none)", "s", {Below(8, "s")});
    // Kept beside the figure above without a target of its own, because it also depends on how
    // soon the output is read.
    Figure& lineupJoinedRead = report.Add("lineup_joined_read_s",
        "lineup: start to the last of 1,000 \"joined\" events read from its output (reference: none)", "s");
    Figure& lineupIdleCpu = report.Add("lineup_idle_cpu_percent",
        "lineup: idle CPU of 1,000 silent channels joined, whole process, over 10 s (reference: none)", "% of a core",
        {Below(5, "%")});
    Figure& lineupPeak = report.Add("lineup_peak_rss_mib",
        "lineup: peak RSS with 1,000 channels joined, before the stop (reference: none)", "MiB", {Below(150, "MiB")});
    Figure& lineupStop = report.Add(
        "lineup_stop_s", "lineup: SIGTERM to the end, 1,000 channels (reference: none)", "s", {Below(1, "s")});
    // Channels are whole numbers, so below 0.5 means none may be left. The dropped datagrams
    // further down are bounded in the same way.
    Figure& lineupHeld = report.Add("lineup_held_after_end",
        "lineup: of 1,000 channels, those mcfilter6 still lists after the end (reference: none)", "channels",
        {Below(0.5, "channels")});
    Figure& lineupDurationRun = report.Add("lineup_duration_2_s",
        "lineup: --duration 2 with 1,000 channels, start to end (reference: none)", "s", {Below(3, "s")});
    Figure& lineupBusyCounted = report.Add("lineup_20_busy_counted_share",
        "lineup: 20 channels on one port, 5,000/s each: counted of sent, the least channel (reference: none)", "",
        {AtLeast(1, "")});
    Figure& lineupBusyDropped = report.Add("lineup_20_busy_dropped",
        "lineup: 20 channels on one port, 5,000/s each: dropped by this host, in all (reference: none)", "datagrams",
        {Below(0.5, "datagrams")});
    Figure& shown = report.Add(
        "window_shown_ms", "program: start to window shown (reference: bare Qt window)", "ms", {Below(300, "ms")});
    Figure& peak = report.Add(
        "peak_rss_mib", "program: peak RSS, three rows joined (reference: bare Qt window)", "MiB", {Below(60, "MiB")});

    // Velmira, then the reference, repetition after repetition: a change in the
    // machine's load falls on both alike.
    const auto alternate = [&](int repetitions, const auto& measure, const auto& record) {
        for (int i = 0; i < repetitions; ++i) {
            // Stored before the second call on purpose. C++ leaves the order in which arguments
            // are evaluated open, so with both measurements inside the call to record the
            // reference could run first.
            const auto first = measure(ours);
            record(first, measure(reference));
        }
    };

    part(options, "join and leave on loopback", {&joinLoopback, &leaveLoopback}, [&] {
        // The measuring function is passed as it is, because it needs nothing but the joiner
        // maker. In each recording lambda a is Velmira's result and b the reference's.
        alternate(latencyCycles, LoopbackLatency, [&](const Latency& a, const Latency& b) {
            joinLoopback.Add(a.JoinMs, b.JoinMs);
            leaveLoopback.Add(a.LeaveMs, b.LeaveMs);
        });
    });
    // Each channel count is a part of its own, so a failure with three channels leaves the figures
    // for one untouched, and --only can choose between them.
    for (const int channels : {1, 3}) {
        Figure& cpu = channels == 1 ? idleCpu1 : idleCpu3;
        Figure& wakeups = channels == 1 ? idleWake1 : idleWake3;
        part(options, channels == 1 ? "idle cost, 1 channel" : "idle cost, 3 channels", {&cpu, &wakeups}, [&] {
            alternate(
                n, [&](const MakeJoiner& make) { return MeasureIdle(make, channels, seconds(options.IdleSeconds)); },
                [&](const IdleCost& a, const IdleCost& b) {
                    cpu.Add(a.CpuMsPerSecond, b.CpuMsPerSecond);
                    wakeups.Add(a.WakeupsPerSecond, b.WakeupsPerSecond);
                });
        });
    }
    part(options, "the rows' status", {&statusCpu, &statusRefresh}, [&] {
        for (int i = 0; i < n; ++i) {
            // A null pointer stands for Velmira's own run, and the reference is passed by address.
            // The result is held in a variable so that Velmira is measured first, as in alternate.
            const double a = IdleCpuWithStatus(nullptr, seconds(options.IdleSeconds));
            statusCpu.Add(a, IdleCpuWithStatus(&reference, seconds(options.IdleSeconds)));
            // Nothing in the reference refreshes a status, so its side is 0 and the target is an
            // absolute one.
            statusRefresh.Add(RefreshCpuMs(200), 0);
        }
    });
    // The reference is the bare window with three reference joiners, idle for the
    // same two spans.
    part(options, "the monitor window", {&monitorCpu, &monitorClosedCpu}, [&] {
        for (int i = 0; i < n; ++i) {
            // Only Velmira's run takes the extra true, as the bare window has no monitor to open.
            // Index 0 of the result is the span with the monitor open and index 1 the span after
            // it was closed.
            const Startup a = MeasureProgram(Program::Velmira, PROGRAM_COST_PROBE, seconds(options.IdleSeconds), true);
            const Startup b = MeasureProgram(Program::BareQt, PROGRAM_COST_PROBE, seconds(options.IdleSeconds));
            monitorCpu.Add(a.IdleCpuMsPerSecond[0], b.IdleCpuMsPerSecond[0]);
            monitorClosedCpu.Add(a.IdleCpuMsPerSecond[1], b.IdleCpuMsPerSecond[1]);
        }
    });
    // Beside the window's own figure: the same three channels, no window.
    part(options, "the headless program", {&headlessIdle}, [&] {
        for (int i = 0; i < n; ++i) {
            const double a = HeadlessIdleCpu(VELMIRA_PROGRAM, 3, seconds(options.IdleSeconds));
            // Here Velmira's window is the reference and not the measured side. It goes through
            // the monitor run as well, because the figure is compared with the span after closing,
            // index 1.
            const Startup b = MeasureProgram(Program::Velmira, PROGRAM_COST_PROBE, seconds(options.IdleSeconds), true);
            headlessIdle.Add(a, b.IdleCpuMsPerSecond[1]);
        }
    });
    part(options, "the program's start-up", {&shown, &peak}, [&] {
        for (int i = 0; i < n; ++i) {
            // Without an idle span this time: only the time to the first frame and the peak memory
            // are wanted.
            const Startup a = MeasureProgram(Program::Velmira, PROGRAM_COST_PROBE);
            const Startup b = MeasureProgram(Program::BareQt, PROGRAM_COST_PROBE);
            shown.Add(a.ShownMs, b.ShownMs);
            peak.Add(a.PeakRssMiB, b.PeakRssMiB);
        }
    });

    // The figures filled by the one part on the wire. If anything in that part throws, all eight
    // are marked as failed, the latencies included.
    const std::vector<Figure*> wire = {&joinWire, &leaveWire, &taken500, &dropped500, &taken5000, &dropped5000,
        &headlessTaken5000, &headlessDropped5000};
    // Adds the throughput figures, which have parts of their own but are skipped for the same
    // reason. The whole-rate, shared-port and lineup figures are marked further down, where their
    // parts stand.
    std::vector<Figure*> onTheWire = wire;
    for (const ThroughputFigures& figures : throughput)
        onTheWire.insert(onTheWire.end(), {figures.Taken, figures.Share, figures.Dropped, figures.Cpu});
    // Holds the reason why the namespace parts can't run and is empty when they can. With
    // --no-namespaces the system isn't even asked.
    const auto why = options.Namespaces ? NamespacePair::Unavailable() : std::optional<std::string>("--no-namespaces");
    if (why) {
        progress(("namespace figures skipped: " + *why).c_str());
        for (Figure* figure : onTheWire)
            figure->Skipped = *why;
    } else {
        part(options, "on the wire between two namespaces", wire, [&] {
            const NamespacePair link;
            // One capture serves all the latency cycles. It is declared after link, so it is
            // closed before the namespaces are taken down.
            const UniqueDescriptor capture(link.OpenPeerCapture());
            alternate(
                latencyCycles, [&](const MakeJoiner& make) { return WireLatency(make, link, capture.Get()); },
                [&](const Latency& a, const Latency& b) {
                    joinWire.Add(a.JoinMs, b.JoinMs);
                    leaveWire.Add(a.LeaveMs, b.LeaveMs);
                });
            // The rate must be one of the two that have figures: everything other than 500 is
            // recorded under 5,000.
            for (const int rate : {500, 5000}) {
                Figure& taken = rate == 500 ? taken500 : taken5000;
                Figure& dropped = rate == 500 ? dropped500 : dropped5000;
                alternate(
                    n,
                    [&](const MakeJoiner& make) {
                        return MeasureDrain(make, link, rate, seconds(options.DrainSeconds));
                    },
                    [&](const Drain& a, const Drain& b) {
                        taken.Add(a.TakenPerSecond, b.TakenPerSecond);
                        dropped.Add(a.DroppedPerSecond, b.DroppedPerSecond);
                        // Only a warning, and the values are recorded all the same. Below 95 % of
                        // the rate, that is 475 or 4,750 a second, a low taken figure may come
                        // from the sender and not from the receiver.
                        if (a.OfferedPerSecond < 0.95 * rate || b.OfferedPerSecond < 0.95 * rate)
                            std::fprintf(stderr, "bench: the peer offered only %.0f/s and %.0f/s of %d/s\n",
                                a.OfferedPerSecond, b.OfferedPerSecond, rate);
                    });
            }
            // Wraps the headless program as a joiner maker, so MeasureDrain can treat it like a
            // worker. alternate always compares ours with reference, so this comparison with ours
            // needs a loop of its own.
            const MakeJoiner headless = HeadlessProgram(VELMIRA_PROGRAM);
            for (int i = 0; i < n; ++i) {
                const Drain a = MeasureDrain(headless, link, 5000, seconds(options.DrainSeconds));
                const Drain b = MeasureDrain(ours, link, 5000, seconds(options.DrainSeconds));
                headlessTaken5000.Add(a.TakenPerSecond, b.TakenPerSecond);
                headlessDropped5000.Add(a.DroppedPerSecond, b.DroppedPerSecond);
            }
        });
    }

    if (!why) {
        // A different reference from the one used above: the receive loop is held against a
        // receiver that takes datagrams in batches.
        const MakeJoiner batchReference = BatchReference();
        for (const ThroughputFigures& figures : throughput) {
            // This is the name --only looks at, with the rate in plain digits, as in "receive, 3
            // channel(s), 10000/s". "receive, 3" selects the four parts with three channels.
            const std::string what = "receive, " + std::to_string(figures.Channels) + " channel(s), "
                + (figures.Rate ? std::to_string(figures.Rate) + "/s" : std::string("unthrottled"));
            part(options, what.c_str(), {figures.Taken, figures.Share, figures.Dropped, figures.Cpu}, [&] {
                // Each rate gets a new pair of namespaces, so neither counters nor queued
                // datagrams carry over from the part before.
                const NamespacePair link;
                for (int i = 0; i < receivePairs; ++i) {
                    const auto measure = [&](const MakeJoiner& make) {
                        return MeasureThroughput(
                            make, link, figures.Channels, figures.Rate, seconds(options.ThroughputSeconds));
                    };
                    const Throughput a = measure(ours);
                    const Throughput b = measure(batchReference);
                    figures.Taken->Add(a.TakenPerSecond, b.TakenPerSecond);
                    figures.Share->Add(a.TakenShare, b.TakenShare);
                    figures.Dropped->Add(a.DroppedPerSecond, b.DroppedPerSecond);
                    figures.Cpu->Add(a.CpuUsPerDatagram, b.CpuUsPerDatagram);
                    // Shows each pair as it is taken, so the spread can be seen and not only the
                    // summary. The offered rates tell whether both sides faced the same load.
                    std::fprintf(stderr,
                        "bench:   pair %d of %d: offered %.0f/s and %.0f/s, %.2f and %.2f µs a datagram\n", i + 1,
                        receivePairs, a.OfferedPerSecond, b.OfferedPerSecond, a.CpuUsPerDatagram, b.CpuUsPerDatagram);
                }
            });
        }
    }

    if (why) {
        for (Figure* figure : {&wholeRate, &wholeCpu})
            figure->Skipped = *why;
    } else {
        part(options, "receive, 1 channel, the highest rate taken whole", {&wholeRate, &wholeCpu}, [&] {
            const NamespacePair link;
            const MakeJoiner batchReference = BatchReference();
            for (int i = 0; i < receivePairs; ++i) {
                // wholeTarget is the upper limit of the search for both sides, so neither can
                // score above it and the ratio of the rates says little once both reach it.
                const WholeRate a = HighestRateTakenWhole(ours, link, wholeTarget, seconds(options.ThroughputSeconds));
                const WholeRate b
                    = HighestRateTakenWhole(batchReference, link, wholeTarget, seconds(options.ThroughputSeconds));
                wholeRate.Add(a.PerSecond, b.PerSecond);
                wholeCpu.Add(a.CpuUsPerDatagram, b.CpuUsPerDatagram);
                std::fprintf(stderr,
                    "bench:   pair %d of %d: whole at %.0f/s and %.0f/s, %.2f and %.2f µs a datagram\n", i + 1,
                    receivePairs, a.PerSecond, b.PerSecond, a.CpuUsPerDatagram, b.CpuUsPerDatagram);
            }
        });
    }

    // Split by the two lineup parts, so that a failure under load doesn't mark the figures of the
    // silent channels, or the other way round.
    const std::vector<Figure*> lineupIdleFigures
        = {&lineupJoined, &lineupJoinedRead, &lineupIdleCpu, &lineupPeak, &lineupStop, &lineupHeld, &lineupDurationRun};
    const std::vector<Figure*> lineupBusyFigures = {&lineupBusyCounted, &lineupBusyDropped};
    if (why) {
        for (Figure* figure : {&sharedCpu, &sharedCounted, &pairCpu, &pairCounted})
            figure->Skipped = *why;
        for (const auto* figures : {&lineupIdleFigures, &lineupBusyFigures})
            for (Figure* figure : *figures)
                figure->Skipped = *why;
    } else {
        part(options, "shared ports: 20 channels on one port against 20 ports", {&sharedCpu, &sharedCounted}, [&] {
            const NamespacePair link;
            // At most three runs however many repetitions are asked for, but fewer if fewer are: 5
            // gives 3 and 1 gives 1.
            for (int i = 0; i < std::min(n, 3); ++i) {
                const auto measure = [&](bool onePort) {
                    return MeasureSharedPort(
                        VELMIRA_PROGRAM, link, sharedChannels, sharedRate, onePort, seconds(options.ThroughputSeconds));
                };
                // Both sides are Velmira's headless program with the same load; only the sharing
                // of the port differs, so the ratio is the cost of sorting the channels apart on
                // one socket port.
                const HeadlessLoad a = measure(true);
                const HeadlessLoad b = measure(false);
                sharedCpu.Add(a.CpuUsPerDatagram, b.CpuUsPerDatagram);
                sharedCounted.Add(a.CountedShare, b.CountedShare);
            }
        });
        part(options, "shared ports: a pair merged against its legs alone", {&pairCpu, &pairCounted}, [&] {
            // The two legs of a pair arrive over separate links, so this part needs two of them
            // where the others use a single namespace pair.
            const TwoLinks links;
            for (int i = 0; i < std::min(n, 3); ++i) {
                const auto measure = [&](bool merged) {
                    return MeasurePair(VELMIRA_PROGRAM, links, pairRate, merged, seconds(options.ThroughputSeconds));
                };
                const HeadlessLoad a = measure(true);
                const HeadlessLoad b = measure(false);
                pairCpu.Add(a.CpuUsPerDatagram, b.CpuUsPerDatagram);
                pairCounted.Add(a.CountedShare, b.CountedShare);
            }
        });
        part(options, "lineup: 1,000 silent channels in one headless run", lineupIdleFigures, [&] {
            const NamespacePair link;
            for (int i = 0; i < std::min(n, 3); ++i) {
                // One run yields six of the seven figures, from the start to what is left after
                // the end.
                const LineupRun run = MeasureLineup(VELMIRA_PROGRAM, link, lineupChannels, lineupIdle);
                lineupJoined.Add(run.JoinedSeconds, 0);
                lineupJoinedRead.Add(run.JoinedReadSeconds, 0);
                lineupIdleCpu.Add(run.IdleCpuPercent, 0);
                lineupPeak.Add(run.PeakRssMiB, 0);
                lineupStop.Add(run.StopSeconds, 0);
                lineupHeld.Add(run.StillHeld, 0);
                // Needs a second run, because here the program ends by its own time limit and not
                // by a signal.
                lineupDurationRun.Add(LineupDurationSeconds(VELMIRA_PROGRAM, link, lineupChannels, lineupDuration), 0);
            }
        });
        part(options, "lineup: 20 channels at 5,000/s each", lineupBusyFigures, [&] {
            const NamespacePair link;
            for (int i = 0; i < std::min(n, 3); ++i) {
                // The same measurement as in the shared ports part, always with one port. Here it
                // is judged by what was counted and dropped, with no run to compare against.
                const HeadlessLoad load = MeasureSharedPort(VELMIRA_PROGRAM, link, lineupBusyChannels, lineupBusyRate,
                    true, seconds(options.ThroughputSeconds));
                lineupBusyCounted.Add(load.CountedShare, 0);
                lineupBusyDropped.Add(load.DroppedByHost, 0);
            }
        });
    }

    // Comes before the report and before application and boxes are destroyed at the end of main,
    // so that workers still running are told to end while those objects exist.
    TThread::TerminateAllAndWait(std::chrono::seconds(2));

    // Zeroed first, so release is an empty text and not garbage if uname fails.
    utsname system{};
    uname(&system);
    // Counts the processors that are online, which may be fewer than the machine has.
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    char busyText[16];
    std::snprintf(busyText, sizeof busyText, "%.0f", 100 * busy);
    const std::string machine = std::to_string(processors) + " × " + cpuModel() + ", Linux " + system.release + ", Qt "
        + qVersion() + ", " + busyText + " % busy before the run" + (geteuid() == 0 ? ", as root" : ", not root");
    // The same facts as the text above, for programs to read. The cast is needed because
    // QJsonValue has no constructor for long, and the call would be ambiguous between its number
    // types.
    const QJsonObject machineJson{{"processors", static_cast<qint64>(processors)},
        {"cpu", QString::fromStdString(cpuModel())}, {"kernel", QString::fromUtf8(system.release)},
        {"qt", QString::fromUtf8(qVersion())}, {"busy_before_percent", std::round(100 * busy)},
        {"root", geteuid() == 0}};
    report.Print(stdout, machine, machineJson);
    // Checked before the targets, so a run with both a failed figure and a missed target ends with
    // 2.
    if (report.AnyFailed())
        return 2;
    return report.AllMet() ? 0 : 1;
}
