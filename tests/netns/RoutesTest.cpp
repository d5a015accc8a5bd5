// The interface the kernel's route to an address leaves by, asked over rtnetlink,
// in a namespace of the test's own: what "ip -6 route get" says, or why not.

#include "host/Routes.h"
#include "support/Namespaces.h"
#include "support/Require.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>

namespace {

in6_addr addressOf(const char* text)
{
    in6_addr address{};
    EXPECT_EQ(inet_pton(AF_INET6, text, &address), 1) << text;
    return address;
}

TEST(Routes, TheInterfaceTowardsAnAddressOrWhyThereIsNone)
{
    SKIP_OR_FAIL_IF(NamespacePair::Unavailable());
    const NamespacePair link;
    struct Case {
        const char* to;
        std::variant<int, std::string> route;
    };
    const Case cases[] = {
        {NamespacePair::PeerSource, link.HostInterfaceIndex()},
        {NamespacePair::OtherSource, link.HostInterfaceIndex()},
        {"::1", static_cast<int>(if_nametoindex("lo"))},
        {"2001:db8:9::1", std::string("Network is unreachable")},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.to);
        EXPECT_EQ(RouteInterfaceTo(addressOf(one.to)), one.route);
    }
    link.SetHostInterfaceUp(false);
    EXPECT_EQ(RouteInterfaceTo(addressOf(NamespacePair::PeerSource)),
        (std::variant<int, std::string>(std::string("Network is unreachable"))));
}

} // namespace
