/*
 * Asks the kernel for interface names and flags by ioctl on a socket opened only for that.
 * ReadLink opens one for a single index, while ListLinks shares one over all the names it walks;
 * both give nothing for an interface that goes away between the steps. ParseSysctlInteger stands
 * apart and works on text alone.
 */
#include "Links.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

// A socket only to ask about interfaces; closed however the question ends.
class InterfaceSocket {
public:
    InterfaceSocket()
        : descriptor_(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
    }
    ~InterfaceSocket()
    {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    // A copy would close the same descriptor a second time.
    InterfaceSocket(const InterfaceSocket&) = delete;
    InterfaceSocket& operator=(const InterfaceSocket&) = delete;

    // The interface's name and state; empty when it is gone.
    std::optional<LinkState> Read(int index) const
    {
        if (descriptor_ < 0 || index <= 0)
            return std::nullopt;
        ifreq request{};
        request.ifr_ifindex = index;
        if (ioctl(descriptor_, SIOCGIFNAME, &request) != 0)
            return std::nullopt;
        // The name that the first call filled in also selects the interface for the second. The
        // flags share a union with the index and overwrite it, so the index is taken from the
        // parameter.
        LinkState link{index, request.ifr_name, false};
        if (ioctl(descriptor_, SIOCGIFFLAGS, &request) != 0)
            return std::nullopt;
        link.Up = (request.ifr_flags & IFF_UP) != 0 && (request.ifr_flags & IFF_RUNNING) != 0;
        return link;
    }

private:
    int descriptor_;
};

std::string trimmed(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n'))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

std::optional<LinkState> ReadLink(int index)
{
    const int savedErrno = errno;
    std::optional<LinkState> link = InterfaceSocket().Read(index);
    // The temporary socket is already closed here, so neither the queries nor the close can change
    // the errno the caller sees.
    errno = savedErrno;
    return link;
}

std::vector<LinkState> ListLinks()
{
    std::vector<LinkState> links;
    struct if_nameindex* names = if_nameindex();
    if (names == nullptr)
        return links;
    const InterfaceSocket asker;
    // An entry with index 0 ends the array. The walk uses its own pointer because if_freenameindex
    // needs the start.
    for (const struct if_nameindex* name = names; name->if_index != 0; ++name)
        if (std::optional<LinkState> link = asker.Read(static_cast<int>(name->if_index)))
            links.push_back(*link);
    if_freenameindex(names);
    std::sort(links.begin(), links.end(), [](const LinkState& a, const LinkState& b) { return a.Index < b.Index; });
    return links;
}

std::optional<int> ParseSysctlInteger(std::string_view text)
{
    if (text.empty() || text.back() != '\n')
        return std::nullopt;
    const std::string digits = trimmed(text);
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // "2\n" gives 2 and "-1\n" gives -1; "2 \n" stops at the space and gives nothing, as does a
    // line end alone.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return value;
}
