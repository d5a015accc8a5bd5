#pragma once

// An nftables table of the test's own on the ingress of an interface in a network
// namespace: it counts the UDP datagrams to group:port that arrive there, and can
// drop some of them before the host's stack sees them, as a lossy link would. The
// table goes when this goes.

#include <string>

class LinkCounters {
public:
    // Throws when the table cannot be made.
    LinkCounters(std::string networkNamespace, const std::string& interface, const std::string& group, int port);
    ~LinkCounters();
    LinkCounters(const LinkCounters&) = delete;
    LinkCounters& operator=(const LinkCounters&) = delete;

    // From now on drops the datagrams numbered phase, phase + every, phase + 2 ×
    // every, … of those that arrive from now on, numbered from 0.
    void DropOneIn(int every, int phase) const;
    // Drops no more; what was dropped stays counted.
    void StopDropping() const;

    // The datagrams that arrived, dropped or not.
    long Arrived() const;
    long Dropped() const;

private:
    void nft(const std::string& command) const;
    long packets(const std::string& counter) const;

    std::string namespace_;
};
