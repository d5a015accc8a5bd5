#pragma once

#include "LossHandOver.h"
#include "Published.h"
#include "ReceiveQueue.h"
#include "platform/Winsock.h"
#include "stream/StreamCheck.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Where a channel worker is in its life, as the main thread sees it.
enum class WorkerPhase {
    SettingUp, // resolving, binding, joining
    Joined, // holding the membership and receiving
    Ended, // Execute has returned
};

// The channel a worker joined: what its texts resolved to.
struct JoinedChannel {
    in6_addr SourceAddress{};
    in6_addr GroupAddress{};
    std::string Source;
    std::string Group;
    int Port = 0;
    int InterfaceIndex = 0;
    std::chrono::steady_clock::time_point JoinedAt;
};

// What the main thread reads of a worker's receives at one moment.
struct ReceiveCounts {
    uint64_t Datagrams = 0; // the channel's: from its source to its group
    uint64_t Bytes = 0;
    uint64_t OtherSenders = 0; // every other datagram to the port: another sender, unicast, another group
    // By this host, for a full receive queue: exact, as the kernel hands it over with
    // the datagrams, and completed when the channel falls quiet.
    uint64_t Dropped = 0;
    std::optional<std::chrono::steady_clock::time_point> LastFromSource;
    std::string LastSender; // empty before the first datagram
    std::chrono::steady_clock::time_point LastSenderAt;
};

// A channel worker's counters. The worker writes them, the main thread reads them,
// without locks: each counter has one writer, so relaxed order suffices for it;
// the joined channel is published once, by a release, before the phase says so;
// the last sender (address and time), the stream figures and the services are
// written as sequences, so a reader never sees half of one and half of another;
// loss events pass through a hand-over slot that the worker and the main thread
// take turns at.
class ChannelCounters {
public:
    using Clock = std::chrono::steady_clock;

    // The worker's thread.
    void PublishQueue(const ReceiveQueue& queue);
    void PublishJoined(const sockaddr_in6& group, const sockaddr_in6& source, int ifnum);
    // A batch's datagrams: the channel's, with their bytes, and the others.
    void CountBatch(uint64_t datagrams, uint64_t bytes, uint64_t others, Clock::time_point now);
    // Whoever sent the batch's last datagram.
    void NoteSender(const in6_addr& sender, Clock::time_point now);
    void PublishDropped(uint64_t dropped);
    void PublishStream(const StreamCounts& counts);
    // Some 1.2 KB that change slowly: published about once a second, not per batch.
    void PublishServices(const TsServices& services);
    // Loss the stream check found; handed to the main thread by TakeLoss.
    void OfferLoss(const StreamLoss& loss) { loss_.Offer(loss); }

    // Any thread; the worker's thread has ended by then.
    void PublishEnded();

    // The main thread.
    WorkerPhase Phase() const;
    // Empty until the worker has joined.
    std::optional<JoinedChannel> Channel() const;
    // When the worker was made: when Join was pressed.
    Clock::time_point CreatedAt() const { return createdAt_; }
    ReceiveCounts Read() const;
    // Any thread: the datagrams taken from the channel's source so far.
    uint64_t FromSource() const { return datagrams_.load(std::memory_order_relaxed); }
    // The channel's stream figures: payload, loss in the network, out of order,
    // duplicates.
    StreamCounts Stream() const { return stream_.Load(); }
    // The programs and streams an MPEG-TS payload announced, as last published.
    TsServices Services() const { return services_.Load(); }
    // Empty until the worker has joined.
    std::optional<ReceiveQueue> Queue() const;
    // The loss found since the last take, merged: count and sequence range (or PID).
    // One taker only: the main thread.
    StreamLoss TakeLoss() { return loss_.Take(); }

private:
    const Clock::time_point createdAt_ = Clock::now();
    std::atomic<WorkerPhase> phase_{WorkerPhase::SettingUp};
    std::atomic<bool> joined_{false};
    JoinedChannel channel_; // written once, before joined_

    std::atomic<uint64_t> datagrams_{0};
    std::atomic<uint64_t> bytes_{0};
    std::atomic<uint64_t> otherSenders_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<int64_t> lastFromSource_{0}; // Clock ticks; 0 before the first

    struct Sender {
        in6_addr Address;
        int64_t At; // Clock ticks; 0 before the first
    };
    Published<Sender> sender_;

    std::atomic<bool> queueSet_{false};
    ReceiveQueue queue_; // written once, before queueSet_
    Published<StreamCounts> stream_;
    Published<TsServices> services_;
    LossHandOver loss_;
};
