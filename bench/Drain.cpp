#include "Figures.h"

#include "support/Kernel.h"
#include "support/Namespaces.h"

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace {

// The peer sends in small bursts on a fixed tick rather than one datagram at a
// time: each burst is a whole trip into the peer's namespace and back.
constexpr auto tick = std::chrono::milliseconds(2);

// Offers datagrams at a steady rate for a bounded span on a thread of its own.
class PacedSender {
public:
    PacedSender(const NamespacePair& link, const Channel& channel, int perSecond, Clock::duration span)
        : thread_([=, this, &link] { Run(link, channel, perSecond, span); })
    {
    }
    ~PacedSender()
    {
        if (thread_.joinable())
            thread_.join();
    }

    bool Done() const { return done_.load(); }
    long Sent() const { return sent_.load(); }
    // Why sending stopped early, empty when it did not.
    std::string Failure() const { return done_.load() ? failure_ : std::string(); }

private:
    void Run(const NamespacePair& link, const Channel& channel, int perSecond, Clock::duration span)
    {
        try {
            const Clock::time_point start = Clock::now();
            for (Clock::time_point next = start; next < start + span; next += tick) {
                std::this_thread::sleep_until(next);
                const double elapsed = std::chrono::duration<double>(next - start + tick).count();
                const long due = std::lround(elapsed * perSecond) - sent_.load();
                if (due <= 0)
                    continue;
                link.SendFromPeer(NamespacePair::PeerSource, channel.Group, channel.Port, static_cast<int>(due));
                sent_.fetch_add(due);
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

Drain MeasureDrain(const MakeJoiner& make, const NamespacePair& link, int perSecond, Clock::duration span)
{
    // The host's namespace is the benchmark's alone, so any port is free there.
    const Channel channel{UniqueGroup(), 5001, NamespacePair::PeerSource, link.HostInterfaceIndex()};
    const auto joiner = make();
    joiner->Start(channel);
    Await(
        *joiner, [&] { return joiner->Joined(); }, "the channel to be joined");

    // The host's namespace has no other UDP receiver, so its counters are the channel's.
    const long takenBefore = Snmp6Counter("Udp6InDatagrams");
    const long droppedBefore = Snmp6Counter("Udp6RcvbufErrors");
    const Clock::time_point start = Clock::now();
    long sent = 0;
    {
        PacedSender sender(link, channel, perSecond, span);
        // Asleep in the main loop, so that the waiting takes no processor from either side.
        const Clock::time_point deadline = start + span + std::chrono::seconds(5);
        while (!sender.Done() && Clock::now() < deadline)
            ServeFor(std::chrono::milliseconds(5));
        if (!sender.Done())
            throw std::runtime_error("the peer's sending did not end");
        if (const std::string failure = joiner->Failure(); !failure.empty())
            throw std::runtime_error(failure);
        if (const std::string failure = sender.Failure(); !failure.empty())
            throw std::runtime_error(failure);
        sent = sender.Sent();
    }
    // Long enough for the last datagrams to cross the link.
    ServeFor(std::chrono::milliseconds(10));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long taken = Snmp6Counter("Udp6InDatagrams") - takenBefore;
    const long dropped = Snmp6Counter("Udp6RcvbufErrors") - droppedBefore;

    joiner->Stop();
    Await(
        *joiner, [&] { return joiner->Ended(); }, "the channel to be left");
    const double spanSeconds = std::chrono::duration<double>(span).count();
    return {sent / spanSeconds, taken / seconds, dropped / seconds};
}
