#pragma once

// One host joined to one source by two links, each a veth pair of its own, both
// hosts in network namespaces of their own: the host, where the code under test
// runs, reaches the source's red addresses over the red link and its blue ones
// over the blue link, as a receiver of a stream sent twice over two networks
// (ST 2022-7) does. Needs root.
//
//   host                                   source
//   red end   2001:db8:1::1/64 ---- red end   2001:db8:1::2/64, 2001:db8:1::3/64
//   blue end  2001:db8:2::1/64 ---- blue end  2001:db8:2::2/64
//
// The host has no other route: 2001:db8:3::/64 is reached by neither link.

#include "platform/UniqueDescriptor.h"

#include <memory>
#include <optional>
#include <string>

class NamespaceReturn;

class TwoLinks {
public:
    enum class Link { Red, Blue };

    static constexpr const char* RedHost = "2001:db8:1::1";
    static constexpr const char* RedSource = "2001:db8:1::2";
    static constexpr const char* RedOtherSource = "2001:db8:1::3";
    static constexpr const char* BlueHost = "2001:db8:2::1";
    static constexpr const char* BlueSource = "2001:db8:2::2";
    static constexpr const char* UnroutedSource = "2001:db8:3::2";

    // Why the links cannot be made here, if they cannot.
    static std::optional<std::string> Unavailable();

    // Creates both hosts and both links and moves the calling thread into the
    // host's namespace, so threads and processes it starts from now on live there
    // too. Leaves nothing behind when it fails.
    TwoLinks();
    // Moves the calling thread back and removes both namespaces, and with them the
    // links. Only for the thread that made it.
    ~TwoLinks();
    TwoLinks(const TwoLinks&) = delete;
    TwoLinks& operator=(const TwoLinks&) = delete;

    const std::string& HostNamespace() const { return host_; }
    const std::string& HostInterface(Link link) const { return hostEnds_[at(link)].Name; }
    int HostInterfaceIndex(Link link) const { return hostEnds_[at(link)].Index; }

    // A UDP socket of the source bound to one of its addresses (any of them, on
    // either link), sending multicast out of the link with a hop limit of 1; it stays
    // in the source's namespace whichever thread sends on it.
    UniqueDescriptor OpenSender(Link link, const char* source) const;

private:
    struct End {
        std::string Name;
        int Index = 0;
    };
    static size_t at(Link link) { return link == Link::Red ? 0 : 1; }
    void Remove();

    std::string host_;
    std::string source_;
    End hostEnds_[2];
    End sourceEnds_[2];
    std::unique_ptr<NamespaceReturn> back_;
};
