// The worker's path from the three texts of a row (port, group and source, one per
// line) to the membership on the loopback interface: every text ends either in a
// joined and left channel or in exactly the box the resolver or the kernel answers.
// Runs in namespaces of its own, so no made-up name is ever looked up outside.

#include "engine/MC_Thread.h"
#include "ui/Application.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<MessageBoxRequest>* boxes;

[[noreturn]] void refuse(const char* what)
{
    std::fprintf(stderr, "%s: %s; refusing to look up made-up names on this host\n", what, std::strerror(errno));
    std::exit(1);
}

// A network namespace of its own, where a name lookup has nowhere to go, and its own
// view of the files that could send one elsewhere: no name service switch module
// and no caching daemon reached over a local socket.
void isolateNameLookups()
{
    constexpr int namespaces = CLONE_NEWNET | CLONE_NEWNS;
    if (unshare(namespaces) != 0 && unshare(CLONE_NEWUSER | namespaces) != 0)
        refuse("unshare");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        refuse("mount --make-rprivate /");
    char lookups[] = "/tmp/velmira-nsswitch-XXXXXX";
    const int file = mkstemp(lookups);
    const char hostsOnly[] = "hosts: files dns\n";
    if (file < 0 || write(file, hostsOnly, sizeof hostsOnly - 1) < 0)
        refuse("nsswitch.conf");
    close(file);
    if (mount(lookups, "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0)
        refuse("mount nsswitch.conf");
    unlink(lookups);
    for (const char* daemon : {"/run/nscd", "/var/run/nscd"})
        if (access(daemon, F_OK) == 0 && mount("none", daemon, "tmpfs", 0, nullptr) != 0)
            refuse(daemon);

    // The fresh namespace's loopback starts down.
    const int control = socket(AF_INET6, SOCK_DGRAM, 0);
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
    ioctl(control, SIOCGIFFLAGS, &request);
    request.ifr_flags |= IFF_UP;
    ioctl(control, SIOCSIFFLAGS, &request);
    close(control);
}

std::vector<std::string> lines(const uint8_t* data, size_t size)
{
    std::vector<std::string> texts(3);
    size_t field = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' && field < 2)
            ++field;
        else
            texts[field] += static_cast<char>(data[i]);
    }
    return texts;
}

// Exactly one box, with one of the captions.
void expectOneBox(const std::set<std::string>& captions)
{
    if (boxes->size() != 1 || captions.count(boxes->front().Caption) == 0)
        std::abort();
}

bool isDecimal(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    isolateNameLookups();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static TApplication application(*argc, *argv);
    static std::vector<MessageBoxRequest> recorded;
    boxes = &recorded;
    Application->MessageBoxSeam = [](const MessageBoxRequest& request) {
        boxes->push_back(request);
        return IDOK;
    };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> texts = lines(data, size);
    const std::string& port = texts[0];
    const std::string& groupText = texts[1];
    const std::string& sourceText = texts[2];
    const int loopback = static_cast<int>(if_nametoindex("lo"));
    const std::set<std::string> resolverCaptions{"getaddrinfo() Error", "Fatal Error"};
    boxes->clear();

    TMC_Thread worker(true);
    sockaddr_in6 bindAddress{};
    if (worker.GetAddress(&bindAddress, nullptr, port.c_str()) != 0)
        return expectOneBox(resolverCaptions), 0;
    // A port typed as a number is that port, or refused: never another one.
    if (isDecimal(port)) {
        errno = 0;
        const unsigned long long typed = std::strtoull(port.c_str(), nullptr, 10);
        if (errno == ERANGE || typed > 65535 || ntohs(bindAddress.sin6_port) != typed)
            std::abort();
    }

    sockaddr_in6 group{};
    sockaddr_in6 source{};
    if (worker.GetAddress(&group, groupText.c_str(), port.c_str()) != 0
        || worker.GetAddress(&source, sourceText.c_str(), nullptr) != 0)
        return expectOneBox(resolverCaptions), 0;
    const group_source_req request = MembershipRequest(group, source, loopback);
    if (reinterpret_cast<const sockaddr_in6&>(request.gsr_source).sin6_port != 0
        || reinterpret_cast<const sockaddr_in6&>(request.gsr_group).sin6_port != bindAddress.sin6_port)
        std::abort();

    const SOCKET socket = ::socket(AF_INET6, SOCK_DGRAM, 0);
    if (worker.JoinGroup(socket, group, source, loopback) == 0) {
        if (!boxes->empty() || worker.LeaveGroup(socket, group, source, loopback) != 0)
            std::abort();
    } else {
        expectOneBox({"Join Error"});
    }
    closesocket(socket);
    return 0;
}
