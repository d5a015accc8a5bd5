#pragma once

#include "platform/Controls.h"
#include "platform/Thread.h"
#include "platform/Winsock.h"

#include <sys/types.h>

#include <string>

// The worker of one joined channel row: it holds a source-specific membership
// (source, group) on an interface for as long as it runs, so the host announces the
// channel with MLDv2, drains the socket, and shows the row's state on its buttons.
// Every failure is shown in an error box from the worker's own thread.
class TMC_Thread : public TThread {
public:
    explicit TMC_Thread(bool CreateSuspended);
    ~TMC_Thread() override;

    void SetMC_Address(const std::string& address);
    void SetMC_Port(const std::string& port);
    void SetSRC_Address(const std::string& address);
    void SetIFNUM(int ifnum);
    // Main thread only. Also callable while the worker runs: a null button stops
    // the worker from showing its state on that button.
    void SetJoinButton(TButton* button);
    void SetLeaveButton(TButton* button);

    // Resolves host and service (either may be null) to one IPv6 socket address.
    // 0 when the address was filled, -1 after an error box.
    int GetAddress(sockaddr_in6* address, const char* host, const char* service);
    // Add or drop the membership (source, group) on interface ifnum.
    // 0 on success, -1 after an error box.
    int JoinGroup(SOCKET socket, const sockaddr_in6& group, const sockaddr_in6& source, int ifnum);
    int LeaveGroup(SOCKET socket, const sockaddr_in6& group, const sockaddr_in6& source, int ifnum);
    std::string GetErrorMessage(int code);

protected:
    void Execute() override;
    // The one receive of a cycle; a seam for injecting receive errors.
    virtual ssize_t Receive(SOCKET socket, void* buffer, size_t length, sockaddr* from, socklen_t* fromLength);
    // The one call that adds or drops the membership; a seam for reading the
    // request the kernel gets.
    virtual int SetMembershipOption(SOCKET socket, int option, const group_source_req& request);

private:
    void SyncJoined();
    void SyncLeft();
    void ThreadTerminate(TObject* Sender);
    void ShowError(const char* format, int code, const char* caption);
    int ChangeMembership(int option, SOCKET socket, const sockaddr_in6& group, const sockaddr_in6& source, int ifnum);

    std::string MC_Address;
    std::string MC_Port;
    std::string SRC_Address;
    TButton* JoinButton = nullptr;
    TButton* LeaveButton = nullptr;
    int IFNUM = 0;
};

// The source-specific membership request for (source, group) on an interface.
group_source_req MembershipRequest(const sockaddr_in6& group, const sockaddr_in6& source, int ifnum);
