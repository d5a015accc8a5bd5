#pragma once

#include "platform/Winsock.h"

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
    uint64_t Datagrams = 0; // from the channel's source
    uint64_t Bytes = 0;
    uint64_t OtherSenders = 0;
    uint64_t Dropped = 0; // by the kernel, for a full receive queue; sampled about once a second
    std::optional<std::chrono::steady_clock::time_point> LastFromSource;
    std::string LastSender; // empty before the first datagram
    std::chrono::steady_clock::time_point LastSenderAt;
};

// A channel worker's counters. The worker writes them, the main thread reads them,
// without locks: each counter has one writer, so relaxed order suffices for it;
// the joined channel is published once, by a release, before the phase says so;
// the last sender (address and time) is written as a sequence, so a reader never
// sees half of one sender and half of another.
class ChannelCounters {
public:
    using Clock = std::chrono::steady_clock;

    // The worker's thread.
    void PublishJoined(const sockaddr_in6& group, const sockaddr_in6& source, int ifnum);
    // After every receive of the loop (taken < 0 when nothing came); samples the
    // socket's drop count when a second has passed. Keeps errno.
    void AfterReceive(SOCKET socket, ssize_t taken, const sockaddr_in6& sender);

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

private:
    void countSender(const sockaddr_in6& sender, Clock::time_point now);
    void sampleDrops(SOCKET socket);

    const Clock::time_point createdAt_ = Clock::now();
    std::atomic<WorkerPhase> phase_{WorkerPhase::SettingUp};
    std::atomic<bool> joined_{false};
    JoinedChannel channel_; // written once, before joined_
    in6_addr source_{}; // the worker's own copy

    std::atomic<uint64_t> datagrams_{0};
    std::atomic<uint64_t> bytes_{0};
    std::atomic<uint64_t> otherSenders_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<int64_t> lastFromSource_{0}; // Clock ticks; 0 before the first

    // The last sender, under a sequence number that is odd while it changes.
    std::atomic<uint32_t> senderSequence_{0};
    std::atomic<uint64_t> senderHigh_{0};
    std::atomic<uint64_t> senderLow_{0};
    std::atomic<int64_t> senderAt_{0};

    Clock::time_point nextDropSample_{}; // the worker's own
};
