/*
 * Carries a channel worker's figures from the worker's thread to the main thread without a lock.
 * Plain structures are filled first and then announced by a flag stored with release order, which
 * the reader loads with acquire order before touching them. Running totals are relaxed atomics,
 * and larger records go through Published slots. The joined channel and the queue must each be
 * published no more than once, since a reader may be copying them from then on.
 */
#include "ChannelCounters.h"

#include <arpa/inet.h>

namespace {

std::string addressText(const in6_addr& address)
{
    // Zeroed, so a failed conversion yields an empty string.
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &address, text, sizeof text);
    return text;
}

int64_t ticks(ChannelCounters::Clock::time_point time)
{
    return time.time_since_epoch().count();
}

ChannelCounters::Clock::time_point fromTicks(int64_t ticks)
{
    return ChannelCounters::Clock::time_point(ChannelCounters::Clock::duration(ticks));
}

// Only the worker writes a counter, so it needs no read-modify-write.
void add(std::atomic<uint64_t>& counter, uint64_t amount)
{
    counter.store(counter.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

} // namespace

void ChannelCounters::PublishJoined(const sockaddr_in6& group, const sockaddr_in6& source, int ifnum)
{
    // The port arrives in network byte order: bytes 0x13 0x88 become 5000.
    channel_ = {source.sin6_addr, group.sin6_addr, addressText(source.sin6_addr), addressText(group.sin6_addr),
        ntohs(group.sin6_port), ifnum, Clock::now()};
    // Set before the phase, so a reader that sees Joined from Phase() also gets a value from
    // Channel().
    joined_.store(true, std::memory_order_release);
    phase_.store(WorkerPhase::Joined, std::memory_order_release);
}

void ChannelCounters::PublishEnded()
{
    phase_.store(WorkerPhase::Ended, std::memory_order_release);
}

void ChannelCounters::PublishQueue(const ReceiveQueue& queue)
{
    queue_ = queue;
    queueSet_.store(true, std::memory_order_release);
}

std::optional<ReceiveQueue> ChannelCounters::Queue() const
{
    if (!queueSet_.load(std::memory_order_acquire))
        return std::nullopt;
    return queue_;
}

void ChannelCounters::CountBatch(uint64_t datagrams, uint64_t bytes, uint64_t others, Clock::time_point now)
{
    if (datagrams != 0) {
        add(datagrams_, datagrams);
        add(bytes_, bytes);
        // Stays put for a batch of other senders only, so it dates the channel's own traffic.
        lastFromSource_.store(ticks(now), std::memory_order_relaxed);
    }
    if (others != 0)
        add(otherSenders_, others);
}

void ChannelCounters::PublishDropped(uint64_t dropped)
{
    // A running total replaces the old one here, unlike the amounts CountBatch adds.
    dropped_.store(dropped, std::memory_order_relaxed);
}

void ChannelCounters::PublishStream(const StreamCounts& counts)
{
    stream_.Store(counts);
}

void ChannelCounters::PublishServices(const TsServices& services)
{
    services_.Store(services);
}

void ChannelCounters::NoteSender(const in6_addr& sender, Clock::time_point now)
{
    sender_.Store({sender, ticks(now)});
}

WorkerPhase ChannelCounters::Phase() const
{
    return phase_.load(std::memory_order_acquire);
}

std::optional<JoinedChannel> ChannelCounters::Channel() const
{
    if (!joined_.load(std::memory_order_acquire))
        return std::nullopt;
    return channel_;
}

ReceiveCounts ChannelCounters::Read() const
{
    ReceiveCounts counts;
    // Separate loads: a batch counted in between can show in Bytes but not yet in Datagrams.
    counts.Datagrams = datagrams_.load(std::memory_order_relaxed);
    counts.Bytes = bytes_.load(std::memory_order_relaxed);
    counts.OtherSenders = otherSenders_.load(std::memory_order_relaxed);
    counts.Dropped = dropped_.load(std::memory_order_relaxed);
    if (const int64_t last = lastFromSource_.load(std::memory_order_relaxed); last != 0)
        counts.LastFromSource = fromTicks(last);
    if (const Sender last = sender_.Load(); last.At != 0) {
        counts.LastSender = addressText(last.Address);
        counts.LastSenderAt = fromTicks(last.At);
    }
    return counts;
}
