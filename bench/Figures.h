#pragma once

// One sample of each figure; the caller alternates Velmira and the reference and
// takes medians.

#include "Joiner.h"

#include <string>
#include <vector>

class NamespacePair;

struct Latency {
    double JoinMs; // from Start to the membership seen
    double LeaveMs; // from Stop to the membership seen gone
};

// One join-and-leave cycle on loopback, seen in /proc/net/mcfilter6. Needs no root.
Latency LoopbackLatency(const MakeJoiner& make);
// One cycle on the host of a namespace pair, seen as the first MLDv2 report that
// carries (source, group) and the first that withdraws it, on the peer's capture.
Latency WireLatency(const MakeJoiner& make, const NamespacePair& link, int capture);

struct IdleCost {
    double CpuMsPerSecond; // per channel
    double WakeupsPerSecond; // per channel
};

// Joined channels on loopback with no traffic, their threads watched for the span.
IdleCost MeasureIdle(const MakeJoiner& make, int channels, Clock::duration span);

struct Drain {
    double OfferedPerSecond; // what the peer managed to send
    double TakenPerSecond; // Udp6InDatagrams: counted when the program receives
    double DroppedPerSecond; // Udp6RcvbufErrors: the receive buffer was full
};

// The peer sends 1,000-byte datagrams from the channel's source at the rate for
// the span, and the host's UDP counters tell what became of them.
Drain MeasureDrain(const MakeJoiner& make, const NamespacePair& link, int perSecond, Clock::duration span);

struct Throughput {
    double OfferedPerSecond; // what the peer managed to send, in all
    double TakenPerSecond; // the channels' datagrams the joiners took, in all
    double DroppedPerSecond; // Udp6RcvbufErrors: dropped by this host
    double CpuUsPerDatagram; // the receiving threads' processor time per datagram taken
    double TakenShare; // taken of sent
};

// Joined channels on the host of a namespace pair while the peer sends each its own
// RTP stream of seven TS packets a datagram (1,328 bytes) at the rate in all (0: as
// fast as it can) for the span, from that many threads.
Throughput MeasureThroughput(const MakeJoiner& make, const NamespacePair& link, int channels, int perSecond,
    Clock::duration span, int senderThreads = 1);

struct WholeRate {
    double PerSecond; // the highest offered rate taken whole; 0 when none was
    double CpuUsPerDatagram; // at that rate
};

// One channel offered the rate, then a tenth less each time, until a run where the
// joiner took every datagram sent and this host dropped none; the sender uses
// enough threads to reach the rate.
WholeRate HighestRateTakenWhole(const MakeJoiner& make, const NamespacePair& link, int perSecond, Clock::duration span);

struct Startup {
    double ShownMs; // process start to the window's first frame
    double PeakRssMiB; // VmHWM once three rows hold their channels
    std::vector<double> IdleCpuMsPerSecond; // per channel, one per idle span
};

enum class Program {
    Velmira, // the real window with its three rows joined through it
    BareQt, // an empty Qt main window with three reference joiners
};

// Starts the program cost probe as a process of its own on Qt's offscreen platform.
// With an idle span, the probe then holds its channels idle for two such spans
// and tells the whole process's processor time over each; with the monitor,
// Velmira's channel monitor is open for the first span and closed for the second.
Startup MeasureProgram(Program program, const std::string& probe, Clock::duration idle = {}, bool monitor = false);

// Three joined channels on loopback with no traffic: the whole process's CPU per
// channel and second, serving its main loop. With no reference, Velmira's workers
// with the rows' status on (the board refreshing once a second); otherwise three
// of the reference's joiners.
double IdleCpuWithStatus(const MakeJoiner* reference, Clock::duration span);
// The main thread's CPU for one refresh of the status of three joined rows, in ms.
double RefreshCpuMs(int refreshes);
