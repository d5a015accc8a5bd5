#include "ReferenceJoiner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

ReferenceJoiner::ReferenceJoiner(std::string group, int port, std::string source, unsigned interfaceIndex)
    : group_(std::move(group))
    , port_(port)
    , source_(std::move(source))
    , interfaceIndex_(interfaceIndex)
{
}

ReferenceJoiner::~ReferenceJoiner()
{
    Stop();
    if (thread_.joinable())
        thread_.join();
}

void ReferenceJoiner::Start()
{
    thread_ = std::thread([this] { Run(); });
}

void ReferenceJoiner::Stop()
{
    stop_.store(true);
}

void ReferenceJoiner::Fail(int code)
{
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

    // The buffer lives on the stack like the worker's, so both touch the same memory.
    char buffer[65535];
    while (!stop_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sockaddr_in6 from{};
        socklen_t fromLength = sizeof from;
        recvfrom(listener, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    }

    const int left = setsockopt(listener, IPPROTO_IPV6, MCAST_LEAVE_SOURCE_GROUP, &request, sizeof request);
    const int code = errno;
    close(listener);
    joined_.store(false);
    if (left != 0)
        return Fail(code);
    ended_.store(true);
}
