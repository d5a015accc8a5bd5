#pragma once

// Streams a test puts on the link, with the faults it wants the receiver to find:
// a plan of which datagram goes out in which time slot, built from a stream of
// numbered datagrams and changed by the faults, then sent at a pace from the peer.
// The plan is the truth the test checks the figures against.

#include <sys/socket.h>

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TestStream {

using Datagram = std::vector<unsigned char>;
// Datagram number index of a stream.
using Source = std::function<Datagram(int index)>;

// RTP (RFC 3550), payload type 96, of one SSRC: datagram i has sequence number
// FirstSequence + i and timestamp FirstTimestamp + i × TimestampStep, so the
// timestamp advances with the sequence (a 90 kHz clock at 1,000 a second by default).
struct Rtp {
    uint32_t Ssrc = 0x5eed0001;
    uint16_t FirstSequence = 1000;
    uint32_t FirstTimestamp = 0;
    uint32_t TimestampStep = 90;
    size_t PayloadBytes = 200;

    Datagram operator()(int index) const;
};

// Bare MPEG-TS: seven 188-byte packets a datagram; the packets take the PIDs in
// turn, each PID with its own continuity counter; every 16th datagram opens with a
// PAT and a PMT that name them, so that a receiver finds the stream whole.
struct Ts {
    std::vector<uint16_t> Pids{0x100};

    Datagram operator()(int index) const;
};

// Datagrams from first before number switchAt, from then from second, numbered on:
// a sender that restarted.
Source Switched(Source first, Source second, int switchAt);

// One datagram of a plan: which of its stream's, and the time slot it goes out in.
struct Planned {
    int Index;
    int Slot;
    Datagram Bytes;
};
using Plan = std::vector<Planned>;

// Datagrams 0 to count − 1, one a slot, starting at slot firstSlot.
Plan Stream(const Source& source, int count, int firstSlot = 0);

// The faults, each on the datagrams of the given numbers (where a merged plan has
// two of a number, on the first).
void LeaveOut(Plan& plan, int first, int last); // never sent; their slots stay silent
void SendTwice(Plan& plan, int index); // again right after itself
void Swap(Plan& plan, int a, int b); // each in the other's slot
void Delay(Plan& plan, int index, int places); // sent after the next `places` datagrams instead
void Silence(Plan& plan, int from, int slots); // that datagram and all after it `slots` later

// Two plans sent as one, slot by slot (a's first within a slot).
Plan Merge(const Plan& a, const Plan& b);

// Where a plan's datagrams go.
sockaddr_in6 Destination(const std::string& address, int port);

// Sends the plan on the socket, slot by slot at perSecond slots a second from now
// on, every datagram whose slot has come at once. Throws when a send fails.
void SendPaced(int socket, const sockaddr_in6& to, const Plan& plan, double perSecond);

// A plan and where it goes, from which socket.
struct Leg {
    int Socket;
    sockaddr_in6 To;
    const Plan& Datagrams;
};

// Likewise for several plans side by side, from one thread: within a slot, the
// first leg's datagrams go first, so the same slot of two legs leaves at once.
void SendPaced(const std::vector<Leg>& legs, double perSecond);

} // namespace TestStream
