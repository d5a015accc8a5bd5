#include "Lookup.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// One resolver call, made on a thread of its own so that a worker whose row was
// left need not wait for a name server that is slow or never answers: it walks
// away, and whichever of the two comes last frees the answer.
class Lookup {
public:
    Lookup(const char* host, const char* service, const addrinfo& hints)
        : host_(host ? std::optional<std::string>(host) : std::nullopt)
        , service_(service ? std::optional<std::string>(service) : std::nullopt)
        , hints_(hints)
    {
    }

    ~Lookup()
    {
        if (list_)
            freeaddrinfo(list_);
    }

    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

    void Run()
    {
        addrinfo* list = nullptr;
        const int code
            = getaddrinfo(host_ ? host_->c_str() : nullptr, service_ ? service_->c_str() : nullptr, &hints_, &list);
        const std::lock_guard lock(mutex_);
        code_ = code;
        list_ = list;
        finished_ = true;
        answered_.notify_all();
    }

    // The resolver's code and list (the caller frees it), or nothing once stop
    // came true first.
    std::optional<int> WaitUnless(const std::function<bool()>& stop, addrinfo** list)
    {
        std::unique_lock lock(mutex_);
        while (!finished_) {
            if (stop())
                return std::nullopt;
            answered_.wait_for(lock, std::chrono::milliseconds(1));
        }
        *list = std::exchange(list_, nullptr);
        return code_;
    }

private:
    const std::optional<std::string> host_;
    const std::optional<std::string> service_;
    const addrinfo hints_;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool finished_ = false;
    int code_ = 0;
    addrinfo* list_ = nullptr;
};

} // namespace

// getaddrinfo, unless stop comes true first. A lookup that ends is joined, so its
// thread is gone with all it held; one given up on runs on by itself.
std::optional<int> LookUpUnless(
    const char* host, const char* service, const addrinfo& hints, const std::function<bool()>& stop, addrinfo** list)
{
    // Numeric texts need no name server: the same call answers them at once on
    // this thread, so Join costs no thread. Anything else (names, and texts the
    // numeric call refuses) takes the full call below, whose code is the one shown.
    addrinfo numeric = hints;
    numeric.ai_flags |= (host ? AI_NUMERICHOST : 0) | (service ? AI_NUMERICSERV : 0);
    if (getaddrinfo(host, service, &numeric, list) == 0)
        return 0;
    *list = nullptr;

    const auto lookup = std::make_shared<Lookup>(host, service, hints);
    std::thread resolver;
    try {
        resolver = std::thread([lookup] { lookup->Run(); });
    } catch (const std::system_error&) {
        // No thread to spare: look up here, without a way to walk away.
        lookup->Run();
    }
    const std::optional<int> code = lookup->WaitUnless(stop, list);
    if (resolver.joinable()) {
        if (code)
            resolver.join();
        else
            resolver.detach();
    }
    return code;
}
