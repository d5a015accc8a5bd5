// A group and a source given as host names: the first IPv6 address of each is
// joined. The names come from the host namespace's own /etc/hosts, which "ip netns
// exec" puts in place for the worker's process; any other name goes to a name
// server that never answers, never to a real network.

#include "OnTheLink.h"
#include "support/Kernel.h"
#include "support/Probe.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

class HostNames : public OnTheLink { };

TEST_F(HostNames, GroupAndSourceNamesJoinTheFirstIPv6AddressOfEach)
{
    link->UseSilentNameServer();
    const std::string group = UniqueGroup();
    const std::string laterGroup = UniqueGroup();
    const std::string source = NamespacePair::PeerSource;
    const std::string laterSource = NamespacePair::OtherSource;
    std::ofstream("/etc/netns/" + link->HostNamespace() + "/hosts") << "192.0.2.7 channel.velmira.test\n"
                                                                    << group << " channel.velmira.test\n"
                                                                    << laterGroup << " channel.velmira.test\n"
                                                                    << "192.0.2.8 sender.velmira.test\n"
                                                                    << source << " sender.velmira.test\n"
                                                                    << laterSource << " sender.velmira.test\n";
    const int interface = link->HostInterfaceIndex();
    bool joinedTheFirst = false;
    bool joinedALater = true;

    const ProbeRun run = RunProbe("ip",
        {"netns", "exec", QString::fromStdString(link->HostNamespace()), WORKER_PROBE, "channel.velmira.test", "0",
            "sender.velmira.test", QString::number(interface)},
        [&] {
            joinedTheFirst = IncludeCount(interface, group, source) == 1;
            joinedALater = IncludeCount(interface, laterGroup, source) + IncludeCount(interface, group, laterSource)
                    + IncludeCount(interface, laterGroup, laterSource)
                > 0;
        });

    ASSERT_TRUE(run.Finished);
    EXPECT_EQ(run.Lines, (std::vector<std::string>{"joined", "ended"}));
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(joinedTheFirst);
    EXPECT_FALSE(joinedALater);
    EXPECT_EQ(IncludeCount(interface, group, source), 0);
}

} // namespace
