#pragma once

// Two test hosts joined by a veth pair, each in a network namespace of its own:
// the host, where the code under test runs, and its peer on the link, which
// watches the wire and sends the channel's datagrams. Needs root.

#include "platform/UniqueDescriptor.h"

#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SlowNameServer;

class NamespacePair {
public:
    static constexpr const char* HostAddress = "2001:db8:1::1";
    static constexpr const char* PeerSource = "2001:db8:1::2";
    static constexpr const char* OtherSource = "2001:db8:1::3";

    // Why namespaces cannot be made here, if they cannot.
    static std::optional<std::string> Unavailable();

    // Creates both hosts and moves the calling thread into the host's namespace,
    // so threads it starts from now on live there too.
    NamespacePair();
    // Moves the calling thread back and removes both namespaces and the link.
    ~NamespacePair();
    NamespacePair(const NamespacePair&) = delete;
    NamespacePair& operator=(const NamespacePair&) = delete;

    const std::string& HostNamespace() const { return host_; }
    const std::string& PeerNamespace() const { return peer_; }
    int HostInterfaceIndex() const { return hostIndex_; }
    const std::string& HostInterface() const { return hostInterface_; }
    void DeleteHostInterface() const;
    void SetHostInterfaceUp(bool up) const;
    void SetHostMtu(int mtu) const;
    // A host sysctl under net.ipv6.conf, such as "all.force_mld_version".
    void SetHostIpv6Setting(const std::string& name, int value) const;
    // Moves the host's interface into a namespace of its own and back, and up again.
    void MoveHostInterfaceAwayAndBack() const;
    // An MLDv1 general query (RFC 2710) from the peer's link-local address, as an
    // MLDv1 querier on the link sends it; answers are due within maxResponse.
    void SendMldv1QueryFromPeer(std::chrono::milliseconds maxResponse) const;

    // Points the host's resolver (for programs started with "ip netns exec") at a
    // name server on the peer that takes every query and never answers.
    void UseSilentNameServer();
    // How many queries the silent name server has taken so far.
    int QueriesTaken() const;
    // Likewise, at a name server that gives name the address only after the delay,
    // and answers every other name after the delay with "no such name".
    void UseSlowNameServer(const std::string& name, const std::string& address, std::chrono::milliseconds delay);
    // How many answers the slow name server has given so far.
    int AnswersGiven() const;

    // A packet socket on the peer's end of the link, seeing every frame with the
    // kernel's stamp of when it passed.
    int OpenPeerCapture() const;
    // Likewise on the host's end, seeing the frames that arrive there.
    int OpenHostCapture() const;
    // Likewise, seeing them before the host's ingress filters (nftables' netdev
    // hook) and the frames the host sends as well.
    int OpenHostCaptureBeforeFilters() const;
    // A UDP socket of the peer bound to one of its addresses, sending multicast out
    // of the link with a hop limit of 1; it stays in the peer's namespace whichever
    // thread sends on it.
    UniqueDescriptor OpenPeerSender(const char* source) const;
    // Sends datagrams from one of the peer's addresses to group:port on the link.
    void SendFromPeer(const char* source, const std::string& group, int port, int count) const;
    // Likewise, each of the datagrams given, in order.
    void SendDatagramsFromPeer(const char* source, const std::string& group, int port,
        const std::vector<std::vector<unsigned char>>& datagrams) const;

private:
    void Remove();
    void startNameServer();
    template <class Action> auto InPeer(Action action) const;

    std::string host_;
    std::string peer_;
    std::string hostInterface_;
    std::string peerInterface_;
    int originalNamespace_ = -1;
    int nameServer_ = -1;
    std::unique_ptr<SlowNameServer> slowAnswers_;
    mutable int queriesTaken_ = 0;
    int hostIndex_ = 0;
    int peerIndex_ = 0;
};

// One multicast address record of an MLDv2 report, and the record types the
// tests look for (RFC 3810, 5.2.12).
struct MldRecord {
    static constexpr int ModeIsInclude = 1;
    static constexpr int ChangeToInclude = 3;
    static constexpr int AllowNewSources = 5;
    static constexpr int BlockOldSources = 6;

    int Type;
    in6_addr Group;
    std::vector<in6_addr> Sources;
    // When the report passed the peer's end of the link, by the kernel's stamp of
    // the frame (CLOCK_REALTIME, as the event log's wall time).
    std::chrono::system_clock::time_point At;
};

// The MLDv2 records of the frames that a packet socket receives until the
// predicate holds for what has been seen or the timeout passes.
std::vector<MldRecord> CaptureMldRecords(int packetSocket,
    const std::function<bool(const std::vector<MldRecord>&)>& enough,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// When the first UDP datagram to group:port passed the packet socket's end of the
// link, by the kernel's stamp of the frame; none if none did within the timeout.
std::optional<std::chrono::system_clock::time_point> CaptureDatagram(
    int packetSocket, const std::string& group, int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A UDP datagram a packet socket saw: what it carried, and when it passed by the
// kernel's stamp of the frame.
struct CapturedDatagram {
    std::vector<unsigned char> Payload;
    std::chrono::system_clock::time_point At;
};

// Every UDP datagram to group:port among the frames waiting at the packet socket,
// in the order they passed.
std::vector<CapturedDatagram> CapturedDatagrams(int packetSocket, const std::string& group, int port);

// Reads a counter of the calling thread's namespace, such as Udp6InDatagrams.
long Snmp6Counter(const std::string& name);
// Packets received by an interface of the calling thread's namespace.
long ReceivedPackets(const std::string& interface);
