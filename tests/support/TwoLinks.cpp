/*
 * Builds two network namespaces joined by two veth pairs with the ip tool and ends by moving the
 * calling thread into the host one. The order is fixed: the way back is saved before anything is
 * created, and interface indexes are read once the links exist. A failure after that goes through
 * the same Remove as the destructor. OpenSender relies on the indexes gathered here.
 */
#include "TwoLinks.h"

#include "NamespaceCommands.h"
#include "Namespaces.h"

#include <net/if.h>
#include <unistd.h>

#include <stdexcept>
#include <tuple>

std::optional<std::string> TwoLinks::Unavailable()
{
    return NamespacePair::Unavailable();
}

TwoLinks::TwoLinks()
{
    static int created = 0;
    // The process id keeps parallel test processes apart and the counter several objects in one:
    // the second in process 4242 gets the end "vrh4242-2". Linux allows interface names 15
    // characters, so the prefixes stay at three.
    const std::string id = std::to_string(getpid()) + "-" + std::to_string(++created);
    host_ = TestNamespaceName('t', id);
    source_ = TestNamespaceName('s', id);
    hostEnds_[0].Name = "vrh" + id;
    sourceEnds_[0].Name = "vrs" + id;
    hostEnds_[1].Name = "vbh" + id;
    sourceEnds_[1].Name = "vbs" + id;

    RemoveAbandonedNamespaces();
    back_ = std::make_unique<NamespaceReturn>();
    try {
        MustRun({"ip", "netns", "add", host_});
        MustRun({"ip", "netns", "add", source_});
        for (const std::string& name : {host_, source_})
            MustRun({"ip", "-n", name, "link", "set", "lo", "up"});
        const char* const prefixes[] = {"2001:db8:1::", "2001:db8:2::"};
        for (size_t link = 0; link < 2; ++link) {
            MustRun({"ip", "link", "add", hostEnds_[link].Name, "netns", host_, "type", "veth", "peer", "name",
                sourceEnds_[link].Name, "netns", source_});
            for (const auto& [name, end, address] :
                {std::tuple{host_, hostEnds_[link].Name, std::string(prefixes[link]) + "1/64"},
                    std::tuple{source_, sourceEnds_[link].Name, std::string(prefixes[link]) + "2/64"}}) {
                // Set before the end comes up, because the link-local address it then gets would
                // otherwise wait for duplicate address detection.
                MustRun({"ip", "netns", "exec", name, "sysctl", "-qw", "net.ipv6.conf." + end + ".accept_dad=0"});
                MustRun({"ip", "-n", name, "link", "set", end, "up"});
                MustRun({"ip", "-n", name, "address", "add", address, "dev", end, "nodad"});
            }
        }
        MustRun({"ip", "-n", source_, "address", "add", std::string(RedOtherSource) + "/64", "dev", sourceEnds_[0].Name,
            "nodad"});

        // An interface index holds only within its namespace, so each side's are looked up from
        // inside it.
        InNamespace(source_, [&] {
            for (End& end : sourceEnds_)
                end.Index = static_cast<int>(if_nametoindex(end.Name.c_str()));
            return 0;
        });
        EnterNamespace(host_);
        for (End& end : hostEnds_)
            end.Index = static_cast<int>(if_nametoindex(end.Name.c_str()));
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so what was made so far is
        // removed here.
        Remove();
        throw;
    }
}

TwoLinks::~TwoLinks()
{
    Remove();
}

void TwoLinks::Remove()
{
    // The thread leaves the host namespace before that is deleted.
    back_.reset();
    // Deleting a namespace removes the veth ends inside it, and with them the pairs.
    RunCommand({"ip", "netns", "delete", host_});
    RunCommand({"ip", "netns", "delete", source_});
}

UniqueDescriptor TwoLinks::OpenSender(Link link, const char* source) const
{
    return InNamespace(source_, [&] { return OpenMulticastSender(sourceEnds_[at(link)].Index, source); });
}
