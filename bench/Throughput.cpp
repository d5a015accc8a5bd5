#include "Figures.h"

#include "Observe.h"

#include "support/Kernel.h"
#include "support/Namespaces.h"

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace {

// The size of an IPTV datagram: seven TS packets.
constexpr size_t payload = 1316;
// The sender's pace: a burst per channel each tick.
constexpr auto tick = std::chrono::milliseconds(1);
// Unthrottled, the sender hands over this many datagrams per channel at a time.
constexpr int unthrottledBurst = 1000;

// Sends to every channel, in turn, at the rate (in all) or as fast as it can,
// from the peer, on a thread of its own.
class Sender {
public:
    Sender(const NamespacePair& link, const std::vector<Channel>& channels, int perSecond, Clock::duration span)
        : thread_([=, this, &link] { Run(link, channels, perSecond, span); })
    {
    }
    ~Sender()
    {
        if (thread_.joinable())
            thread_.join();
    }
    long Sent() const { return sent_.load(); }
    bool Done() const { return done_.load(); }
    std::string Failure() const { return done_.load() ? failure_ : std::string(); }

private:
    void Run(const NamespacePair& link, const std::vector<Channel>& channels, int perSecond, Clock::duration span)
    {
        try {
            const auto send = [&](int each) {
                const std::vector<std::vector<unsigned char>> datagrams(
                    static_cast<size_t>(each), std::vector<unsigned char>(payload, 0x47));
                for (const Channel& channel : channels)
                    link.SendDatagramsFromPeer(NamespacePair::PeerSource, channel.Group, channel.Port, datagrams);
                sent_.fetch_add(each * static_cast<long>(channels.size()));
            };
            const Clock::time_point start = Clock::now();
            for (Clock::time_point next = start; Clock::now() < start + span; next += tick) {
                if (perSecond == 0) {
                    send(unthrottledBurst);
                    continue;
                }
                std::this_thread::sleep_until(next);
                const double elapsed = std::chrono::duration<double>(next - start + tick).count();
                const long due = std::lround(elapsed * perSecond) - sent_.load();
                const auto each = static_cast<int>(due / static_cast<long>(channels.size()));
                if (each > 0)
                    send(each);
            }
        } catch (const std::exception& error) {
            failure_ = error.what();
        }
        done_.store(true);
    }

    std::atomic<long> sent_{0};
    std::atomic<bool> done_{false};
    std::string failure_;
    std::thread thread_;
};

} // namespace

Throughput MeasureThroughput(
    const MakeJoiner& make, const NamespacePair& link, int channelCount, int perSecond, Clock::duration span)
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
        Sender sender(link, channels, perSecond, span);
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
