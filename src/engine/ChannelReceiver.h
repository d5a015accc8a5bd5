#pragma once

#include "ChannelCounters.h"
#include "PairFeed.h"
#include "platform/Winsock.h"
#include "stream/StreamCheck.h"

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// Now on the clock of the kernel's receive stamps (CLOCK_REALTIME), in nanoseconds:
// the clock the stream checks and the pairs' merges run on.
int64_t ReceiveClockNs();

// What one cycle of the receive loop did.
struct ReceiveCycle {
    bool Taken = false; // at least one receive succeeded
    int Error = 0; // the code of a receive that failed other than for an empty queue
};

// The receiving part of a channel worker: it sets the socket up to tell the
// channel's datagrams from others and to report the host's drops, and then each
// cycle takes every queued datagram in batches, counts it, and feeds the channel's
// ones to the stream check. The worker's thread only; the figures go out through
// the worker's counters.
class ChannelReceiver {
public:
    static constexpr unsigned BatchSize = 32;
    // Room for a bit over a second of a whole multiplex, or a tenth of a second of an
    // uncompressed HD flow.
    static constexpr int RequestedQueueBytes = 8 << 20;
    // The largest UDP payload over IPv6 without jumbograms, so no datagram is cut.
    static constexpr size_t DatagramRoom = 65535;

    // Takes up to count datagrams as recvmmsg does without waiting: the number
    // taken, or -1 with errno set.
    using BatchReceive = std::function<int(SOCKET socket, mmsghdr* messages, unsigned count)>;

    // Once joined, on a socket Configure prepared: the receiver's batches and
    // checks are made after the join, which must not wait for them.
    ChannelReceiver(ChannelCounters& counters, BatchReceive receive, SOCKET socket);
    ChannelReceiver(const ChannelReceiver&) = delete;
    ChannelReceiver& operator=(const ChannelReceiver&) = delete;

    // Right after the bind and before the join, so the channel's first datagram
    // already comes with its destination and the host's drop count, into the large
    // queue: asks for the queue, for the socket's own memberships only, and for
    // each datagram's destination and drop count.
    static void Configure(SOCKET socket);
    // Once joined: a datagram is the channel's when it comes from the source to the
    // group, on the interface when one is given (channels of one run may hold the
    // same group on several). Loopback carries no multicast, so there a datagram
    // from the source that arrives on the loopback interface is the channel's.
    // Also publishes the queue as granted: reading the host's limit for it takes
    // longer than the join itself, which must not wait for it.
    void Expect(const sockaddr_in6& group, const sockaddr_in6& source, int ifnum);
    // Once the join is shown: each datagram's own arrival, for silences and jitter (a
    // batch is taken at once). Not sooner, as switching the kernel's receive stamps on
    // can take a millisecond that the join must not wait for; datagrams before carry
    // the moment they were taken.
    void StampArrivals();
    // Before the first cycle: the channel is a leg (0 or 1) of a pair, and the RTP
    // sequence number of each of its datagrams goes to the pair's merge.
    void FeedPair(std::shared_ptr<PairFeed> feed, int leg);
    // Before the first cycle: a descriptor that becomes readable when the worker is
    // told to stop (negative: none, and a cycle waits at most 1 ms).
    void WakeOnStop(int descriptor);
    // One cycle: waits for data or the stop, and for no longer than the work due
    // while quiet (the drops after the last datagram, settling the stream), so a
    // silent channel that has settled sleeps until either comes; then takes what is
    // queued, batch after batch, until the queue is empty, a receive fails, or about
    // 1 ms of work is done.
    ReceiveCycle Cycle();
    // The channel is left: what is still missing is lost, and the last figures and
    // events go out.
    void Finish();

    // When the kernel took the channel's first datagram (nanoseconds on the receive
    // clock); empty before it. The worker's thread only.
    std::optional<int64_t> FirstArrivalNs() const { return firstArrivalNs_; }

private:
    void prepareBatch();
    // Counts and checks the batch; the moment it was taken.
    ChannelCounters::Clock::time_point takeBatch(unsigned count);
    void noteDrops(uint32_t kernelCount);
    // Drops after the last queued datagram come with no datagram: read once the
    // channel has fallen quiet, at most every 100 ms; after a second of quiet
    // nothing missing is still on its way.
    void whileQuiet();
    void publishQueue();
    void publish();

    ChannelCounters& counters_;
    const BatchReceive receive_;
    const SOCKET socket_;
    int stop_ = -1;

    in6_addr group_{};
    in6_addr source_{};
    int interfaceIndex_ = 0;
    bool loopback_ = false;

    std::unique_ptr<uint8_t[]> room_; // BatchSize datagrams; only the pages used are touched
    std::vector<mmsghdr> messages_;
    std::vector<iovec> vectors_;
    std::vector<sockaddr_in6> senders_;
    std::vector<uint64_t> controls_; // a message's destination and drop count, aligned for cmsghdr
    unsigned filled_ = BatchSize; // messages the last batch wrote to

    StreamCheck check_;
    std::optional<int64_t> firstArrivalNs_;
    std::shared_ptr<PairFeed> pair_;
    int leg_ = 0;
    std::vector<SequenceArrival> arrivals_; // a batch's, for the pair
    uint32_t kernelDrops_ = 0; // the kernel's 32-bit count as last seen
    uint64_t dropped_ = 0;
    bool takenSinceQuiet_ = false;
    bool settledSinceTaken_ = true;
    ChannelCounters::Clock::time_point lastTaken_{};
    ChannelCounters::Clock::time_point nextCompletion_{};
    ChannelCounters::Clock::time_point nextServices_{};
};
