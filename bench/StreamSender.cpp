/*
 * Connects sending sockets to their channels and paces numbered datagrams out of them. SendLegs
 * works out on each tick how many datagrams should have gone since the start and brings every leg
 * up to that number, so its sent counts serve both as progress and as the next datagram's number.
 */
#include "StreamSender.h"

#include "IptvDatagram.h"

#include "support/Kernel.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

constexpr int batch = 32;
constexpr auto tick = std::chrono::milliseconds(1);

} // namespace

UniqueDescriptor ConnectedSender(UniqueDescriptor socket, const std::string& group, int port)
{
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<uint16_t>(port));
    to.sin6_addr = ParseAddress(group);
    if (connect(socket.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        throw std::runtime_error(std::string("the sender's connect: ") + std::strerror(errno));
    return socket;
}

std::vector<long> SendLegs(const std::vector<SenderLeg>& legs, int perSecond, Clock::duration span)
{
    std::vector<long> sent(legs.size(), 0);
    std::vector<unsigned char> buffers(batch * IptvDatagramBytes);
    iovec vectors[batch];
    // Zeroed, so no message names a destination and each goes where its socket is connected.
    mmsghdr messages[batch]{};
    const Clock::time_point start = Clock::now();
    for (Clock::time_point next = start; Clock::now() < start + span; std::this_thread::sleep_until(next += tick)) {
        // Counted from the start, not per tick, so a late wake-up is made good: at 5,000 a second,
        // 10 are due after 2 ms, and a leg at 7 sends 3.
        const long due = std::lround(std::chrono::duration<double>(Clock::now() - start).count() * perSecond);
        for (size_t leg = 0; leg < legs.size(); ++leg)
            while (sent[leg] < due) {
                const int count = static_cast<int>(std::min<long>(batch, due - sent[leg]));
                for (int k = 0; k < count; ++k) {
                    unsigned char* bytes = buffers.data() + static_cast<size_t>(k) * IptvDatagramBytes;
                    WriteIptvDatagram(bytes, static_cast<uint32_t>(sent[leg] + k), legs[leg].Stream);
                    vectors[k] = {bytes, IptvDatagramBytes};
                    messages[k].msg_hdr.msg_iov = &vectors[k];
                    messages[k].msg_hdr.msg_iovlen = 1;
                }
                const int went = sendmmsg(legs[leg].Socket.Get(), messages, static_cast<unsigned>(count), 0);
                if (went < 0)
                    throw std::runtime_error(std::string("the sender's send: ") + std::strerror(errno));
                // The kernel may take fewer than offered; the rest are written again with the same
                // numbers on the next round.
                sent[leg] += went;
            }
    }
    return sent;
}
