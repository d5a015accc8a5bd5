/*
 * Checks the record that MembershipRequest fills for joining a source-specific multicast group:
 * both addresses are copied whole, the interface index is stored, and every other byte is zero.
 * The address helper builds the inputs and allZero scans the bytes that no field comparison
 * reaches.
 */
#include "engine/MC_Thread.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

sockaddr_in6 address(const char* text, uint16_t port)
{
    // Value initialisation clears the flow label and scope id too, so the later memcmp over the
    // whole structure compares known bytes.
    sockaddr_in6 result{};
    result.sin6_family = AF_INET6;
    result.sin6_port = htons(port);
    inet_pton(AF_INET6, text, &result.sin6_addr);
    return result;
}

bool allZero(const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST(MembershipRequest, CarriesGroupSourceAndInterfaceInAZeroedRecord)
{
    const sockaddr_in6 group = address("ff3e::8000:1", 5000);
    const sockaddr_in6 source = address("2001:db8::1", 0);
    const group_source_req request = MembershipRequest(group, source, 7);

    // 4 bytes of index, 4 of padding and two 128-byte storage slots make 264 where the slots are
    // aligned to 8.
    EXPECT_EQ(sizeof request, 264u);
    EXPECT_EQ(request.gsr_interface, 7u);
    EXPECT_EQ(std::memcmp(&request.gsr_group, &group, sizeof group), 0);
    EXPECT_EQ(std::memcmp(&request.gsr_source, &source, sizeof source), 0);
    EXPECT_EQ(request.gsr_group.ss_family, AF_INET6);
    EXPECT_EQ(reinterpret_cast<const sockaddr_in6&>(request.gsr_group).sin6_port, htons(5000));
    EXPECT_EQ(reinterpret_cast<const sockaddr_in6&>(request.gsr_source).sin6_port, 0);
    // The padding between index and group belongs to no field, so only a byte scan can show it was
    // cleared.
    EXPECT_TRUE(allZero(reinterpret_cast<const char*>(&request) + sizeof request.gsr_interface,
        offsetof(group_source_req, gsr_group) - sizeof request.gsr_interface));
    // Past the 28-byte addresses the storage slots stay clear.
    EXPECT_TRUE(allZero(
        reinterpret_cast<const char*>(&request.gsr_group) + sizeof group, sizeof request.gsr_group - sizeof group));
    EXPECT_TRUE(allZero(
        reinterpret_cast<const char*>(&request.gsr_source) + sizeof source, sizeof request.gsr_source - sizeof source));
}

TEST(MembershipRequest, PassesTheInterfaceIndexBitsUnchanged)
{
    const sockaddr_in6 any = address("::", 0);
    // Converting -1 to the unsigned 32-bit field wraps modulo 2^32, giving 0xFFFFFFFF.
    EXPECT_EQ(MembershipRequest(any, any, -1).gsr_interface, 0xFFFFFFFFu);
}

} // namespace
