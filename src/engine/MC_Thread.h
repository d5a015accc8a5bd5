#pragma once

#include "ChannelCounters.h"
#include "PairFeed.h"
#include "RowPort.h"
#include "WorkerMoment.h"
#include "platform/Thread.h"
#include "platform/Winsock.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

// The worker of one joined channel row: it holds a source-specific membership
// (source, group) on an interface for as long as it runs, so the host announces the
// channel with MLDv2, drains the socket, and shows the row's state on its buttons.
// Every failure is shown in an error box from the worker's own thread. What it
// joined and takes is counted for the row's status (Counters).
class TMC_Thread : public TThread {
public:
    explicit TMC_Thread(bool CreateSuspended);
    ~TMC_Thread() override;

    // Any thread: whether the worker has been asked to stop, and so to leave.
    bool Leaving() const { return Terminated(); }

    void SetMC_Address(const std::string& address);
    void SetMC_Port(const std::string& port);
    void SetSRC_Address(const std::string& address);
    void SetIFNUM(int ifnum);
    // Main thread only. Also callable while the worker runs: a null button stops
    // the worker from showing its state on that button. The worker sets a button's
    // "enabled" property through Qt's property system, so the engine needs no widgets.
    void SetJoinButton(QObject* button);
    void SetLeaveButton(QObject* button);
    // Main thread, before Resume: the worker takes its turn on the row's port and
    // binds only once every earlier worker of the row has let go of it.
    void TakeTurnOn(std::shared_ptr<RowPort> port);
    // Main thread, before Resume: the channel shares its port with other channels of
    // the run (a row holds its port alone), each worker telling its own datagrams
    // apart by group, source and interface.
    void SharePort();
    // Main thread, before Resume: the channel is leg 0 or 1 of a pair, whose merge
    // its datagrams' sequence numbers feed.
    void FeedPair(std::shared_ptr<PairFeed> feed, int leg);
    // Runs on the main thread for each moment the worker stamps (joined, first
    // datagram, left, a set-up step failed), as soon as the main thread is free;
    // set before Resume.
    std::function<void(const WorkerMoment&)> OnMoment;

    // Resolves host and service (either may be null) to one IPv6 socket address.
    // 0 when the address was filled, -1 after an error box.
    // A lookup that the stop flag interrupts ends at once with -1 and no box.
    int GetAddress(sockaddr_in6* address, const char* host, const char* service);
    // Add or drop the membership (source, group) on interface ifnum.
    // 0 on success, -1 after an error box.
    int JoinGroup(SOCKET socket, const sockaddr_in6& group, const sockaddr_in6& source, int ifnum);
    int LeaveGroup(SOCKET socket, const sockaddr_in6& group, const sockaddr_in6& source, int ifnum);
    std::string GetErrorMessage(int code);

    // What the worker joined and has received so far, for the main thread.
    const ChannelCounters& Counters() const { return counters_; }
    // The main thread, to take the loss events (ChannelCounters::TakeLoss).
    ChannelCounters& Counters() { return counters_; }

protected:
    void Execute() override;
    // One batch receive of a cycle, as recvmmsg without waiting; a seam for
    // injecting receive errors.
    virtual int ReceiveBatch(SOCKET socket, mmsghdr* messages, unsigned count);
    // The one call that adds or drops the membership; a seam for reading the
    // request the kernel gets.
    virtual int SetMembershipOption(SOCKET socket, int option, const group_source_req& request);

private:
    void SyncJoined();
    void SyncLeft();
    void ThreadTerminate(TObject* Sender);
    void ShowError(const char* format, int code, const char* caption);
    // Shows a box, unless it is for a set-up step of a row that was left meanwhile.
    void ShowBox(const char* text, const char* caption);
    // GetAddress of whole texts (either may be null): a text that holds a control
    // character cannot name a host or service and is refused as the resolver would.
    int GetAddressOfTexts(sockaddr_in6* address, const std::string* host, const std::string* service);
    int ChangeMembership(int option, SOCKET socket, const sockaddr_in6& group, const sockaddr_in6& source, int ifnum);
    // Hands the moment to OnMoment on the main thread, without waiting.
    void report(const WorkerMoment& moment);

    std::string MC_Address;
    std::string MC_Port;
    std::string SRC_Address;
    QObject* JoinButton = nullptr;
    QObject* LeaveButton = nullptr;
    int IFNUM = 0;
    ChannelCounters counters_;
    std::shared_ptr<RowPort> port_;
    bool sharePort_ = false;
    std::shared_ptr<PairFeed> pair_;
    int leg_ = 0;
    RowPort::Turn turn_ = 0;
    // Worker thread only: set-up is under way, and a box for a step that fails
    // once the row was left is not shown, since the user withdrew the request.
    bool settingUp_ = false;
};

// The source-specific membership request for (source, group) on an interface.
group_source_req MembershipRequest(const sockaddr_in6& group, const sockaddr_in6& source, int ifnum);
