#pragma once

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

// Sends datagrams from ::1 to [::1]:port. Loopback carries no multicast (it has
// no multicast route), but a worker's socket is bound to [::]:port, so these
// reach it, from the address a channel with source ::1 names.
inline void SendOnLoopback(int port, int count, size_t size = 1)
{
    const int sender = socket(AF_INET6, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    address.sin6_addr = in6addr_loopback;
    const std::string payload(size, 'x');
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(sendto(sender, payload.data(), size, 0, reinterpret_cast<sockaddr*>(&address), sizeof address),
            static_cast<ssize_t>(size));
    close(sender);
}
