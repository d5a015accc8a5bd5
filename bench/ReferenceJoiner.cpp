/*
 * Receives one source-specific multicast channel on a thread of its own and counts the datagrams.
 * Start launches Run, which parses the addresses, opens, binds and joins a socket, then hands it
 * to one of two receive loops until the stop flag is seen. The thread reports back through
 * atomics, so the owner can poll the getters while the loop runs. Whichever way Run returns, it
 * sets the ended flag last.
 */
#include "ReferenceJoiner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

ReferenceJoiner::ReferenceJoiner(std::string group, int port, std::string source, unsigned interfaceIndex, Loop loop)
    : group_(std::move(group))
    , port_(port)
    , source_(std::move(source))
    , interfaceIndex_(interfaceIndex)
    , loop_(loop)
{
}

ReferenceJoiner::~ReferenceJoiner()
{
    // Stop only raises the flag, so the join lasts until the loop next checks it. A thread that
    // was never started is not joinable and is skipped.
    Stop();
    if (thread_.joinable())
        thread_.join();
}

void ReferenceJoiner::Start()
{
    // The stop flag is not cleared here, so a run started after Stop would leave its loop at once.
    thread_ = std::thread([this] { Run(); });
}

void ReferenceJoiner::Stop()
{
    stop_.store(true);
}

void ReferenceJoiner::SleepOneReceive(int listener)
{
    // The buffer lives on the stack like the worker's, so both touch the same memory.
    char buffer[65535];
    while (!stop_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sockaddr_in6 from{};
        socklen_t fromLength = sizeof from;
        // The socket is non-blocking, so an empty queue returns -1 and counts nothing. With one
        // datagram per sleep of at least 1 ms, this loop takes at most about 1,000 a second.
        if (recvfrom(listener, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength) >= 0)
            taken_.fetch_add(1, std::memory_order_relaxed);
    }
}

void ReferenceJoiner::PollBatches(int listener)
{
    constexpr unsigned batch = 32;
    constexpr size_t room = 65535;
    const int queue = 8 << 20;
    // The forced size may exceed the system's limit but needs a privilege; without it the plain
    // option asks for the same size and is capped.
    if (setsockopt(listener, SOL_SOCKET, SO_RCVBUFFORCE, &queue, sizeof queue) != 0)
        setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &queue, sizeof queue);
    const auto buffers = std::make_unique_for_overwrite<char[]>(batch * room);
    std::vector<iovec> vectors(batch);
    std::vector<mmsghdr> messages(batch);
    std::vector<sockaddr_in6> senders(batch);
    for (unsigned i = 0; i < batch; ++i) {
        vectors[i] = {buffers.get() + i * room, room};
        // These headers keep pointers into vectors and senders, so neither may be resized from
        // here on.
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &senders[i];
    }
    while (!stop_.load()) {
        pollfd wanted{listener, POLLIN, 0};
        if (poll(&wanted, 1, 1) <= 0)
            continue;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        for (;;) {
            // The kernel overwrites each name length with the sender's, so it is set again before
            // each call.
            for (mmsghdr& message : messages)
                message.msg_hdr.msg_namelen = sizeof(sockaddr_in6);
            const int taken = recvmmsg(listener, messages.data(), batch, MSG_DONTWAIT, nullptr);
            if (taken <= 0)
                break;
            taken_.fetch_add(static_cast<uint64_t>(taken), std::memory_order_relaxed);
            // Fewer than 32 means the queue ran empty; the deadline brings a busy loop back to the
            // stop flag.
            if (static_cast<unsigned>(taken) < batch || std::chrono::steady_clock::now() >= deadline)
                break;
        }
    }
}

void ReferenceJoiner::Fail(int code)
{
    // Stored before the ended flag, so whoever sees Ended can already read the code.
    error_.store(code);
    ended_.store(true);
}

void ReferenceJoiner::Run()
{
    threadId_.store(gettid());

    sockaddr_in6 group{};
    group.sin6_family = AF_INET6;
    group.sin6_port = htons(static_cast<uint16_t>(port_));
    sockaddr_in6 source{};
    source.sin6_family = AF_INET6;
    if (inet_pton(AF_INET6, group_.c_str(), &group.sin6_addr) != 1
        || inet_pton(AF_INET6, source_.c_str(), &source.sin6_addr) != 1)
        return Fail(EINVAL);

    const int listener = socket(AF_INET6, SOCK_DGRAM, 0);
    if (listener < 0)
        return Fail(errno);
    int nonBlocking = 1;
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_port = group.sin6_port;
    if (ioctl(listener, FIONBIO, &nonBlocking) != 0
        || bind(listener, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        // Saved first, because close may change errno.
        const int code = errno;
        close(listener);
        return Fail(code);
    }

    group_source_req request;
    std::memset(&request, 0, sizeof request);
    request.gsr_interface = interfaceIndex_;
    std::memcpy(&request.gsr_group, &group, sizeof group);
    std::memcpy(&request.gsr_source, &source, sizeof source);
    if (setsockopt(listener, IPPROTO_IPV6, MCAST_JOIN_SOURCE_GROUP, &request, sizeof request) != 0) {
        const int code = errno;
        close(listener);
        return Fail(code);
    }
    joined_.store(true);

    if (loop_ == Loop::SleepOneReceive)
        SleepOneReceive(listener);
    else
        PollBatches(listener);

    const int left = setsockopt(listener, IPPROTO_IPV6, MCAST_LEAVE_SOURCE_GROUP, &request, sizeof request);
    const int code = errno;
    close(listener);
    joined_.store(false);
    if (left != 0)
        return Fail(code);
    ended_.store(true);
}
