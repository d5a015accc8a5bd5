#include "MC_Thread.h"

#include "ChannelReceiver.h"
#include "Lookup.h"

#include "platform/Strings.h"
#include "platform/SystemErrorText.h"
#include "platform/ThreadHost.h"
#include "platform/UniqueDescriptor.h"

#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr socklen_t addressLength = sizeof(sockaddr_in6);
static_assert(addressLength == 28);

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

// A character that no host name, address or service name can hold; the resolver
// would only see the text up to a NUL.
bool hasControlCharacter(const std::string& text)
{
    return std::any_of(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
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

// A worker that never ran Execute held no port either.
TMC_Thread::~TMC_Thread()
{
    if (port_)
        port_->LetGo(turn_);
}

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

void TMC_Thread::SetJoinButton(QObject* button)
{
    JoinButton = button;
}

void TMC_Thread::SetLeaveButton(QObject* button)
{
    LeaveButton = button;
}

void TMC_Thread::TakeTurnOn(std::shared_ptr<RowPort> port)
{
    port_ = std::move(port);
    turn_ = port_->TakeTurn();
}

void TMC_Thread::SharePort()
{
    sharePort_ = true;
}

void TMC_Thread::FeedPair(std::shared_ptr<PairFeed> feed, int leg)
{
    pair_ = std::move(feed);
    leg_ = leg;
}

void TMC_Thread::report(const WorkerMoment& moment)
{
    // The worker is still there when it runs: its end is handed over after it.
    if (OnMoment)
        Queue([this, moment] { OnMoment(moment); });
}

// Once the row was left the worker starts nothing new: the stop flag is looked at
// after every set-up step, and the worker then ends without joining.
void TMC_Thread::Execute()
{
    const LetGoAtEnd letGo(port_.get(), turn_);
    const auto stopped = [this] { return Terminated(); };
    sockaddr_in6 bindAddress{};
    sockaddr_in6 groupAddress{};
    sockaddr_in6 sourceAddress{};

    settingUp_ = true;
    if (GetAddressOfTexts(&bindAddress, nullptr, &MC_Port) != 0 || Terminated())
        return;
    bindAddress.sin6_addr = in6addr_any;
    bindAddress.sin6_scope_id = 0;
    if (port_ && !port_->WaitForEarlier(turn_, stopped))
        return;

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
    // A row takes no address-reuse option: a port another socket holds must fail
    // here. Channels that share a port take SO_REUSEPORT, which binds only beside
    // sockets of this user that take it too, so another program's port still fails.
    const int reuse = 1;
    if (sharePort_)
        setsockopt(listenSocket, SOL_SOCKET, SO_REUSEPORT, &reuse, sizeof reuse);
    if (bind(listenSocket, reinterpret_cast<const sockaddr*>(&bindAddress), addressLength) == SOCKET_ERROR) {
        ShowError("Listen bind() ErrorCode:%d\n%s", WSAGetLastError(), "bind() Error");
        return;
    }
    ChannelReceiver::Configure(listenSocket);
    if (Terminated() || GetAddressOfTexts(&groupAddress, &MC_Address, &MC_Port) != 0 || Terminated())
        return;
    if (GetAddressOfTexts(&sourceAddress, &SRC_Address, nullptr) != 0 || Terminated())
        return;
    if (JoinGroup(listenSocket, groupAddress, sourceAddress, IFNUM) != 0)
        return;
    const WorkerMoment joined = WorkerMoment::Now(WorkerMoment::Joined);
    ChannelReceiver receiver(
        counters_,
        [this](SOCKET socket, mmsghdr* messages, unsigned count) { return ReceiveBatch(socket, messages, count); },
        listenSocket);
    receiver.WakeOnStop(StopDescriptor());
    if (pair_)
        receiver.FeedPair(pair_, leg_);
    receiver.Expect(groupAddress, sourceAddress, IFNUM);
    counters_.PublishJoined(groupAddress, sourceAddress, IFNUM);
    settingUp_ = false;
    report(joined);
    Synchronize([this] { SyncJoined(); });
    receiver.StampArrivals();

    // A code shown once is not shown again until a receive succeeds or the code
    // changes: a box per cycle would leave no moment to press Leave.
    int shownReceiveError = 0;
    bool firstDatagram = false;
    while (!Terminated()) {
        const ReceiveCycle cycle = receiver.Cycle();
        if (!firstDatagram && counters_.FromSource() != 0) {
            firstDatagram = true;
            // Stamped as the kernel took it, not as this thread got round to it.
            const std::optional<int64_t> arrivalNs = receiver.FirstArrivalNs();
            report(arrivalNs ? WorkerMoment::Then(WorkerMoment::FirstDatagram,
                       std::chrono::system_clock::time_point(std::chrono::nanoseconds(*arrivalNs)))
                             : WorkerMoment::Now(WorkerMoment::FirstDatagram));
        }
        if (cycle.Taken)
            shownReceiveError = 0;
        if (cycle.Error == 0)
            continue;
        // A socket that stays readable and keeps failing would otherwise be asked
        // again at once, for ever: the cycle waits its millisecond as an empty one does.
        if (!cycle.Taken)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (cycle.Error == shownReceiveError)
            continue;
        shownReceiveError = cycle.Error;
        ShowError("recvfrom() ErrorCode:%d\n%s", cycle.Error, "recvfrom() Error");
    }
    receiver.Finish();

    if (LeaveGroup(listenSocket, groupAddress, sourceAddress, IFNUM) == 0)
        report(WorkerMoment::Now(WorkerMoment::Left));
    Synchronize([this] { SyncLeft(); });
}

int TMC_Thread::ReceiveBatch(SOCKET socket, mmsghdr* messages, unsigned count)
{
    return recvmmsg(socket, messages, count, MSG_DONTWAIT, nullptr);
}

int TMC_Thread::SetMembershipOption(SOCKET socket, int option, const group_source_req& request)
{
    return setsockopt(socket, IPPROTO_IPV6, option, &request, sizeof request);
}

void TMC_Thread::SyncJoined()
{
    if (JoinButton)
        JoinButton->setProperty("enabled", false);
    if (LeaveButton)
        LeaveButton->setProperty("enabled", true);
}

void TMC_Thread::SyncLeft()
{
    if (JoinButton)
        JoinButton->setProperty("enabled", true);
    if (LeaveButton)
        LeaveButton->setProperty("enabled", false);
}

void TMC_Thread::ThreadTerminate(TObject* /*Sender*/)
{
    counters_.PublishEnded();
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
    int code = EAI_SERVICE;
    if (!isOutOfRangePortNumber(service)) {
        const auto answer = LookUpUnless(
            host, service, hints, [this] { return Terminated(); }, &list);
        if (!answer)
            return -1;
        code = *answer;
    }
    if (code != 0) {
        ShowError("getaddrinfo() failed with error:%d\n%s", code, "getaddrinfo() Error");
        return -1;
    }
    if (list == nullptr || list->ai_addrlen > addressLength) {
        ShowBox("getaddrinfo() failed", "Fatal Error");
        if (list)
            freeaddrinfo(list);
        return -1;
    }
    std::memcpy(address, list->ai_addr, list->ai_addrlen);
    freeaddrinfo(list);
    return 0;
}

int TMC_Thread::GetAddressOfTexts(sockaddr_in6* address, const std::string* host, const std::string* service)
{
    if (service && hasControlCharacter(*service)) {
        ShowError("getaddrinfo() failed with error:%d\n%s", EAI_SERVICE, "getaddrinfo() Error");
        return -1;
    }
    if (host && hasControlCharacter(*host)) {
        ShowError("getaddrinfo() failed with error:%d\n%s", EAI_NONAME, "getaddrinfo() Error");
        return -1;
    }
    return GetAddress(address, host ? host->c_str() : nullptr, service ? service->c_str() : nullptr);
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
    ShowBox(text.c_str(), caption);
}

void TMC_Thread::ShowBox(const char* text, const char* caption)
{
    if (settingUp_ && Terminated())
        return;
    if (settingUp_)
        report(WorkerMoment::Now(WorkerMoment::Failed, caption));
    ThreadHost::Current()->MessageBox(text, caption, MB_ICONERROR);
}
