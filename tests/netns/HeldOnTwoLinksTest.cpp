// A row on IF-ID 0 whose channel another socket also holds on the host's other
// link: the row names the interface the kernel picked for it, by the route to the
// group, on a host with two real links.

#include "OnTwoLinks.h"
#include "engine/ChannelStatusBoard.h"
#include "engine/EventLog.h"
#include "support/BoxRecorder.h"
#include "support/Kernel.h"
#include "support/NamespaceCommands.h"
#include "support/Worker.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

namespace {

using Link = TwoLinks::Link;

struct RoutedCase {
    const char* name;
    Link routed; // where the host's route to the group leaves
    friend void PrintTo(const RoutedCase& routed, std::ostream* out) { *out << routed.name; }
};

class HeldOnTwoLinks : public OnTwoLinks, public testing::WithParamInterface<RoutedCase> {
protected:
    void TearDown() override
    {
        // The other program's membership goes before the links it is held on.
        otherSocket = UniqueDescriptor();
        OnTwoLinks::TearDown();
    }

    static Link other(Link link) { return link == Link::Red ? Link::Blue : Link::Red; }

    // A route in the local table, which the kernel looks up first, more specific
    // than the ff00::/8 of every link.
    void RouteGroupsOver(Link link)
    {
        MustRun({"ip", "-n", links->HostNamespace(), "-6", "route", "add", "ff3e::/16", "dev",
            links->HostInterface(link), "table", "local"});
    }

    // Another program's join of the row's channel on one link; held until the test ends.
    void JoinElsewhere(Link link)
    {
        otherSocket = UniqueDescriptor(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        group_source_req request{};
        request.gsr_interface = static_cast<uint32_t>(links->HostInterfaceIndex(link));
        auto* group = reinterpret_cast<sockaddr_in6*>(&request.gsr_group);
        auto* source = reinterpret_cast<sockaddr_in6*>(&request.gsr_source);
        group->sin6_family = source->sin6_family = AF_INET6;
        inet_pton(AF_INET6, settings.Group.c_str(), &group->sin6_addr);
        inet_pton(AF_INET6, settings.Source.c_str(), &source->sin6_addr);
        ASSERT_EQ(setsockopt(otherSocket.Get(), IPPROTO_IPV6, MCAST_JOIN_SOURCE_GROUP, &request, sizeof request), 0)
            << std::strerror(errno);
    }

    void StartRow()
    {
        TMC_Thread* started = SetUpWorker(new TMC_Thread(true), settings, row);
        board.Row(0).Start(*started);
        started->Resume();
    }

    // Refreshes until the row's channel is held on both links.
    bool HeldOnBoth()
    {
        return WaitUntil([&] {
            board.Refresh();
            return IncludeCount(links->HostInterfaceIndex(Link::Red), settings.Group, settings.Source) > 0
                && IncludeCount(links->HostInterfaceIndex(Link::Blue), settings.Group, settings.Source) > 0
                && board.Status(0).State == ChannelState::Joined;
        });
    }

    ChannelSettings settings{UniqueGroup(), "5004", TwoLinks::RedSource, 0};
    UniqueDescriptor otherSocket;
    EventLog log;
    ChannelStatusBoard board{log};
    RowButtons row;
    BoxRecorder boxes;
};

TEST_P(HeldOnTwoLinks, IfId0NamesTheLinkOfTheRouteToTheGroup)
{
    const Link routed = GetParam().routed;
    ASSERT_NO_FATAL_FAILURE(RouteGroupsOver(routed));
    ASSERT_NO_FATAL_FAILURE(JoinElsewhere(other(routed)));
    StartRow();
    ASSERT_TRUE(HeldOnBoth()) << DescribeStatus(board.Status(0));

    const ChannelStatus& status = board.Status(0);
    EXPECT_EQ(status.InterfaceIndex, links->HostInterfaceIndex(routed));
    EXPECT_EQ(status.InterfaceName, links->HostInterface(routed));
    EXPECT_EQ(status.HeldByKernel, true);
    const std::string named = " on " + links->HostInterface(routed) + " ("
        + std::to_string(links->HostInterfaceIndex(routed)) + "), picked by the kernel, held by the kernel;";
    EXPECT_NE(DescribeStatus(status).find(named), std::string::npos) << DescribeStatus(status);
    EXPECT_TRUE(boxes.Boxes().empty());
    board.Row(0).Stop();
}

INSTANTIATE_TEST_SUITE_P(Routes, HeldOnTwoLinks,
    testing::Values(RoutedCase{"OverRed", Link::Red}, RoutedCase{"OverBlue", Link::Blue}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
