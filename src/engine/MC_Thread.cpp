#include "MC_Thread.h"

#include "platform/Application.h"
#include "platform/Strings.h"
#include "platform/SystemErrorText.h"
#include "platform/UniqueDescriptor.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr socklen_t addressLength = sizeof(sockaddr_in6);
static_assert(addressLength == 28);

// The largest UDP payload over IPv6 without jumbograms, so no datagram is cut.
constexpr size_t receiveLength = 65535;

// glibc reads any text that strtoul takes whole as a port number and keeps only
// its low 16 bits, so "70000" would quietly become port 4464 and "-1" port 65535.
bool isOutOfRangePortNumber(const char* service)
{
    if (service == nullptr || *service == '\0')
        return false;
    const int savedErrno = errno;
    errno = 0;
    char* end = nullptr;
    const long long number = std::strtoll(service, &end, 10);
    const bool outOfRange = *end == '\0' && (errno == ERANGE || number < 0 || number > 65535);
    errno = savedErrno;
    return outOfRange;
}

} // namespace

group_source_req MembershipRequest(const sockaddr_in6& group, const sockaddr_in6& source, int ifnum)
{
    group_source_req request;
    std::memset(&request, 0, sizeof request);
    request.gsr_interface = static_cast<uint32_t>(ifnum);
    std::memcpy(&request.gsr_group, &group, addressLength);
    std::memcpy(&request.gsr_source, &source, addressLength);
    return request;
}

TMC_Thread::TMC_Thread(bool CreateSuspended)
    : TThread(CreateSuspended)
{
    OnTerminate = [this](TObject* Sender) { ThreadTerminate(Sender); };
}

TMC_Thread::~TMC_Thread() = default;

void TMC_Thread::SetMC_Address(const std::string& address)
{
    MC_Address = address;
}

void TMC_Thread::SetMC_Port(const std::string& port)
{
    MC_Port = port;
}

void TMC_Thread::SetSRC_Address(const std::string& address)
{
    SRC_Address = address;
}

void TMC_Thread::SetIFNUM(int ifnum)
{
    IFNUM = ifnum;
}

void TMC_Thread::SetJoinButton(TButton* button)
{
    JoinButton = button;
}

void TMC_Thread::SetLeaveButton(TButton* button)
{
    LeaveButton = button;
}

void TMC_Thread::Execute()
{
    sockaddr_in6 bindAddress{};
    sockaddr_in6 groupAddress{};
    sockaddr_in6 sourceAddress{};

    if (GetAddress(&bindAddress, nullptr, MC_Port.c_str()) != 0)
        return;
    bindAddress.sin6_addr = in6addr_any;
    bindAddress.sin6_scope_id = 0;

    const SOCKET listenSocket = socket(AF_INET6, SOCK_DGRAM, 0);
    if (listenSocket == INVALID_SOCKET) {
        ShowError("Listen socket() failed with error:%d\n%s", WSAGetLastError(), "socket() Error");
        return;
    }
    // Closed however Execute ends, after any box it shows.
    const UniqueDescriptor closer(listenSocket);

    u_long nonBlocking = 1;
    if (ioctlsocket(listenSocket, FIONBIO, &nonBlocking) != 0) {
        ShowError("ioctlsocket() ErrorCode:%d\n%s", WSAGetLastError(), "ioctlsocket() Error");
        return;
    }
    // No address-reuse option: a port another socket holds must fail here.
    if (bind(listenSocket, reinterpret_cast<const sockaddr*>(&bindAddress), addressLength) == SOCKET_ERROR) {
        ShowError("Listen bind() ErrorCode:%d\n%s", WSAGetLastError(), "bind() Error");
        return;
    }
    if (GetAddress(&groupAddress, MC_Address.c_str(), MC_Port.c_str()) != 0)
        return;
    if (GetAddress(&sourceAddress, SRC_Address.c_str(), nullptr) != 0)
        return;
    if (JoinGroup(listenSocket, groupAddress, sourceAddress, IFNUM) != 0)
        return;
    Synchronize([this] { SyncJoined(); });

    // A code shown once is not shown again until a receive succeeds or the code
    // changes: a box per cycle would leave no moment to press Leave.
    int shownReceiveError = 0;
    char buffer[receiveLength];
    while (!Terminated()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        socklen_t fromLength = addressLength;
        if (Receive(listenSocket, buffer, receiveLength, reinterpret_cast<sockaddr*>(&bindAddress), &fromLength)
            != SOCKET_ERROR) {
            shownReceiveError = 0;
            continue;
        }
        const int code = WSAGetLastError();
        if (code == WSAEWOULDBLOCK || code == shownReceiveError)
            continue;
        shownReceiveError = code;
        ShowError("recvfrom() ErrorCode:%d\n%s", code, "recvfrom() Error");
    }

    LeaveGroup(listenSocket, groupAddress, sourceAddress, IFNUM);
    Synchronize([this] { SyncLeft(); });
}

ssize_t TMC_Thread::Receive(SOCKET socket, void* buffer, size_t length, sockaddr* from, socklen_t* fromLength)
{
    return recvfrom(socket, buffer, length, 0, from, fromLength);
}

int TMC_Thread::SetMembershipOption(SOCKET socket, int option, const group_source_req& request)
{
    return setsockopt(socket, IPPROTO_IPV6, option, &request, sizeof request);
}

void TMC_Thread::SyncJoined()
{
    if (JoinButton)
        JoinButton->setEnabled(false);
    if (LeaveButton)
        LeaveButton->setEnabled(true);
}

void TMC_Thread::SyncLeft()
{
    if (JoinButton)
        JoinButton->setEnabled(true);
    if (LeaveButton)
        LeaveButton->setEnabled(false);
}

void TMC_Thread::ThreadTerminate(TObject* /*Sender*/)
{
    Synchronize([this] { SyncLeft(); });
}

int TMC_Thread::GetAddress(sockaddr_in6* address, const char* host, const char* service)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_DGRAM;

    addrinfo* list = nullptr;
    const int code = isOutOfRangePortNumber(service) ? EAI_SERVICE : getaddrinfo(host, service, &hints, &list);
    if (code != 0) {
        ShowError("getaddrinfo() failed with error:%d\n%s", code, "getaddrinfo() Error");
        return -1;
    }
    if (list == nullptr || list->ai_addrlen > addressLength) {
        Application->MessageBox("getaddrinfo() failed", "Fatal Error", MB_ICONERROR);
        if (list)
            freeaddrinfo(list);
        return -1;
    }
    std::memcpy(address, list->ai_addr, list->ai_addrlen);
    freeaddrinfo(list);
    return 0;
}

int TMC_Thread::ChangeMembership(
    int option, SOCKET socket, const sockaddr_in6& group, const sockaddr_in6& source, int ifnum)
{
    const group_source_req request = MembershipRequest(group, source, ifnum);
    if (SetMembershipOption(socket, option, request) == 0)
        return 0;
    return WSAGetLastError();
}

int TMC_Thread::JoinGroup(SOCKET socket, const sockaddr_in6& group, const sockaddr_in6& source, int ifnum)
{
    const int code = ChangeMembership(MCAST_JOIN_SOURCE_GROUP, socket, group, source, ifnum);
    if (code == 0)
        return 0;
    ShowError("Join failed with error:%d\n%s", code, "Join Error");
    return -1;
}

int TMC_Thread::LeaveGroup(SOCKET socket, const sockaddr_in6& group, const sockaddr_in6& source, int ifnum)
{
    const int code = ChangeMembership(MCAST_LEAVE_SOURCE_GROUP, socket, group, source, ifnum);
    if (code == 0)
        return 0;
    ShowError("Leave failed with error:%d\n%s", code, "Leave Error");
    return -1;
}

std::string TMC_Thread::GetErrorMessage(int code)
{
    return SystemErrorText(code);
}

// The code is read once, right after the failing call, and serves both the
// number and its description.
void TMC_Thread::ShowError(const char* format, int code, const char* caption)
{
    const std::string text = Format(format, code, FormatArg(GetErrorMessage(code)));
    Application->MessageBox(text.c_str(), caption, MB_ICONERROR);
}
