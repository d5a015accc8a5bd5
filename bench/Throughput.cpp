#include "Figures.h"

#include "IptvDatagram.h"
#include "Observe.h"

#include "support/Kernel.h"
#include "support/Namespaces.h"

#include <sys/socket.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

constexpr size_t payload = IptvDatagramBytes;
// The sender's pace: what is due goes out each tick.
constexpr auto tick = std::chrono::milliseconds(1);
// Datagrams a sending thread hands over in one call, at most; a thread takes them
// from the stream as one run, so that several threads reorder it little.
constexpr int batch = 32;

// Datagram n of the whole offer goes to channel n modulo the channel count, as
// number n / count of that channel's stream.
void writeDatagram(unsigned char* bytes, long number, size_t channels)
{
    const auto count = static_cast<long>(channels);
    WriteIptvDatagram(bytes, static_cast<uint32_t>(number / count), static_cast<uint32_t>(number % count));
}

// Sends the channels' streams from the peer at the rate in all, or as fast as it
// can, on threads of its own, each with its own sockets; they take the next run of
// the offer in turn.
class Sender {
public:
    Sender(const NamespacePair& link, const std::vector<Channel>& channels, int perSecond, Clock::duration span,
        int threads)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([=, this, &link] { Run(link, channels, perSecond, span); });
    }
    ~Sender()
    {
        for (std::thread& thread : threads_)
            thread.join();
    }
    long Sent() const { return sent_.load(); }
    bool Done() const { return done_.load() == static_cast<int>(threads_.size()); }
    std::string Failure() const
    {
        const std::lock_guard lock(failureMutex_);
        return failure_;
    }

private:
    void Run(const NamespacePair& link, const std::vector<Channel>& channels, int perSecond, Clock::duration span)
    {
        try {
            // A socket connected to each channel keeps its route, which a socket
            // sending to one group after another would look up for every datagram.
            std::vector<UniqueDescriptor> sockets;
            for (const Channel& channel : channels) {
                sockaddr_in6 to{};
                to.sin6_family = AF_INET6;
                to.sin6_port = htons(static_cast<uint16_t>(channel.Port));
                to.sin6_addr = ParseAddress(channel.Group);
                sockets.push_back(link.OpenPeerSender(NamespacePair::PeerSource));
                if (connect(sockets.back().Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
                    throw std::runtime_error(std::string("the peer's connect: ") + std::strerror(errno));
            }
            std::vector<unsigned char> buffers(batch * payload);
            iovec vectors[batch];
            mmsghdr messages[batch]{};
            const Clock::time_point start = Clock::now();
            Clock::time_point next = start;
            while (Clock::now() < start + span) {
                // Up to a batch of what is due, taken from the offer at once.
                const long due = perSecond == 0
                    ? std::numeric_limits<long>::max()
                    : std::lround(std::chrono::duration<double>(Clock::now() - start).count() * perSecond);
                long first = taken_.load();
                long count = 0;
                do
                    count = std::min<long>(batch, due - first);
                while (count > 0 && !taken_.compare_exchange_weak(first, first + count));
                if (count <= 0) {
                    next += tick;
                    std::this_thread::sleep_until(next);
                    continue;
                }
                // The run's datagrams channel by channel, each channel's in one call.
                int filled = 0;
                for (size_t channel = 0; channel < channels.size(); ++channel) {
                    const int from = filled;
                    for (long number = first; number < first + count; ++number) {
                        if (static_cast<size_t>(number) % channels.size() != channel)
                            continue;
                        unsigned char* bytes = buffers.data() + static_cast<size_t>(filled) * payload;
                        writeDatagram(bytes, number, channels.size());
                        vectors[filled] = {bytes, payload};
                        messages[filled].msg_hdr.msg_iov = &vectors[filled];
                        messages[filled].msg_hdr.msg_iovlen = 1;
                        ++filled;
                    }
                    for (int done = from; done < filled;) {
                        const int went = sendmmsg(
                            sockets[channel].Get(), messages + done, static_cast<unsigned>(filled - done), 0);
                        if (went < 0)
                            throw std::runtime_error(std::string("the peer's send: ") + std::strerror(errno));
                        done += went;
                    }
                }
                sent_.fetch_add(count);
            }
        } catch (const std::exception& error) {
            const std::lock_guard lock(failureMutex_);
            failure_ = error.what();
        }
        done_.fetch_add(1);
    }

    std::atomic<long> taken_{0}; // numbers handed to a thread
    std::atomic<long> sent_{0}; // datagrams the kernel took
    std::atomic<int> done_{0};
    mutable std::mutex failureMutex_;
    std::string failure_;
    std::vector<std::thread> threads_;
};

} // namespace

Throughput MeasureThroughput(const MakeJoiner& make, const NamespacePair& link, int channelCount, int perSecond,
    Clock::duration span, int senderThreads)
{
    std::vector<std::unique_ptr<Joiner>> joiners;
    std::vector<Channel> channels;
    std::vector<pid_t> threads;
    for (int i = 0; i < channelCount; ++i) {
        channels.push_back({UniqueGroup(), 5101 + i, NamespacePair::PeerSource, link.HostInterfaceIndex()});
        joiners.push_back(make());
        Joiner& joiner = *joiners.back();
        joiner.Start(channels.back());
        Await(
            joiner, [&] { return joiner.Joined(); }, "the channel to be joined");
        threads.push_back(joiner.ThreadId());
    }

    const long droppedBefore = Snmp6Counter("Udp6RcvbufErrors");
    std::vector<ThreadUsage> before;
    for (pid_t thread : threads)
        before.push_back(ReadThreadUsage(thread));
    const Clock::time_point start = Clock::now();
    long sent = 0;
    {
        Sender sender(link, channels, perSecond, span, senderThreads);
        const Clock::time_point deadline = start + span + std::chrono::seconds(10);
        while (!sender.Done() && Clock::now() < deadline)
            ServeFor(std::chrono::milliseconds(5));
        if (!sender.Done())
            throw std::runtime_error("the peer's sending did not end");
        if (const std::string failure = sender.Failure(); !failure.empty())
            throw std::runtime_error(failure);
        sent = sender.Sent();
    }
    // Long enough for the last datagrams to be taken.
    ServeFor(std::chrono::milliseconds(50));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    double cpuNs = 0;
    uint64_t taken = 0;
    for (size_t i = 0; i < joiners.size(); ++i) {
        if (const std::string failure = joiners[i]->Failure(); !failure.empty())
            throw std::runtime_error(failure);
        cpuNs += std::chrono::duration<double, std::nano>(ReadThreadUsage(threads[i]).Cpu - before[i].Cpu).count();
        taken += joiners[i]->Taken();
    }
    const long dropped = Snmp6Counter("Udp6RcvbufErrors") - droppedBefore;

    for (auto& joiner : joiners) {
        joiner->Stop();
        Await(
            *joiner, [&] { return joiner->Ended(); }, "the channel to be left");
    }
    const double spanSeconds = std::chrono::duration<double>(span).count();
    return {sent / spanSeconds, static_cast<double>(taken) / seconds, static_cast<double>(dropped) / seconds,
        taken == 0 ? 0 : cpuNs / 1000 / static_cast<double>(taken),
        sent == 0 ? 0 : static_cast<double>(taken) / static_cast<double>(sent)};
}

WholeRate HighestRateTakenWhole(const MakeJoiner& make, const NamespacePair& link, int perSecond, Clock::duration span)
{
    // One sending thread reaches some 400,000 a second unthrottled on a quiet
    // machine and less on a busy one; a thread for each 150,000 keeps the pace.
    constexpr int perThread = 150000;
    const int least = perSecond / 5;
    for (int rate = perSecond; rate >= least; rate = rate * 9 / 10) {
        const Throughput run
            = MeasureThroughput(make, link, 1, rate, span, std::max(1, (rate + perThread - 1) / perThread));
        const bool whole = run.TakenShare >= 1 && run.DroppedPerSecond == 0;
        std::fprintf(stderr, "bench:   %d/s offered, %.0f/s sent, %.4f taken, %.0f/s dropped%s\n", rate,
            run.OfferedPerSecond, run.TakenShare, run.DroppedPerSecond, whole ? ": whole" : "");
        if (whole)
            return {run.OfferedPerSecond, run.CpuUsPerDatagram};
    }
    return {0, NAN};
}
