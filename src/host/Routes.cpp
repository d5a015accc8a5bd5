/*
 * Asks the kernel over a netlink socket which interface its route to one address leaves by.
 * RouteInterfaceTo sends a single RTM_GETROUTE request, receives once, and walks the messages in
 * that reply until an error or a route settles the result. The int it returns is an interface
 * index; failures come back as text.
 */
#include "Routes.h"

#include "platform/SystemErrorText.h"
#include "platform/UniqueDescriptor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

// The request as it is sent: two headers and room for one address attribute, end to end, 16 + 12 +
// 20 = 48 bytes.
struct RouteRequest {
    nlmsghdr Header;
    rtmsg Route;
    alignas(NLMSG_ALIGNTO) unsigned char Attributes[RTA_SPACE(sizeof(in6_addr))];
};

// The outgoing interface of one RTM_NEWROUTE answer; 0 when it names none.
int outgoingInterface(const nlmsghdr* answer)
{
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(answer));
    int length = static_cast<int>(RTM_PAYLOAD(answer));
    // RTA_OK checks that the attribute fits in what is left, and RTA_NEXT lowers length as it
    // steps on, which keeps the walk inside the message.
    for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int)) {
            int index = 0;
            std::memcpy(&index, RTA_DATA(attribute), sizeof index);
            return index;
        }
    }
    return 0;
}

} // namespace

std::variant<int, std::string> RouteInterfaceTo(const in6_addr& destination)
{
    const UniqueDescriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (socket.Get() < 0)
        return SystemErrorText(errno);
    // The kernel answers at once; the bound is for a kernel that never does.
    const timeval wait{1, 0};
    setsockopt(socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    RouteRequest request{};
    request.Header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg)) + RTA_SPACE(sizeof(in6_addr));
    request.Header.nlmsg_type = RTM_GETROUTE;
    request.Header.nlmsg_flags = NLM_F_REQUEST;
    request.Header.nlmsg_seq = 1;
    request.Route.rtm_family = AF_INET6;
    request.Route.rtm_dst_len = 128;
    auto* attribute = reinterpret_cast<rtattr*>(request.Attributes);
    attribute->rta_type = RTA_DST;
    // The attribute's own header counts: 4 + 16 = 20 bytes.
    attribute->rta_len = RTA_LENGTH(sizeof(in6_addr));
    std::memcpy(RTA_DATA(attribute), &destination, sizeof destination);

    // The port id stays 0, which addresses the kernel itself.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(socket.Get(), &request, request.Header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
            sizeof kernel)
        < 0)
        return SystemErrorText(errno);

    alignas(nlmsghdr) unsigned char answer[8192];
    // When the one-second bound runs out, recv fails and the caller gets that error's text.
    const ssize_t received = recv(socket.Get(), answer, sizeof answer, 0);
    if (received < 0)
        return SystemErrorText(errno);
    const auto length = static_cast<size_t>(received);
    for (size_t offset = 0; offset + sizeof(nlmsghdr) <= length;) {
        const auto* message = reinterpret_cast<const nlmsghdr*>(answer + offset);
        // A length below the header's size could leave offset where it is and loop for ever; one
        // past the end would reach bytes that were not received.
        if (message->nlmsg_len < sizeof(nlmsghdr) || offset + message->nlmsg_len > length)
            break;
        offset += NLMSG_ALIGN(message->nlmsg_len);
        if (message->nlmsg_type == NLMSG_ERROR && message->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
            // The kernel sends the errno negated, so -101 becomes 101. A 0 is a plain
            // acknowledgement that names no route, and is told as unreachable.
            return SystemErrorText(error->error != 0 ? -error->error : ENETUNREACH);
        }
        if (message->nlmsg_type == RTM_NEWROUTE) {
            if (const int index = outgoingInterface(message); index != 0)
                return index;
            return SystemErrorText(ENETUNREACH);
        }
    }
    // The reply held neither an error nor a route, or was cut short.
    return SystemErrorText(EBADMSG);
}
