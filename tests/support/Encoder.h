#pragma once

// A third-party encoder (ffmpeg, gst-launch-1.0) run as a child process inside a
// network namespace, so that what it sends leaves by that namespace's link. It is
// killed and reaped when it goes, however the test ended.

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

class Encoder {
public:
    // Starts the command (program and arguments) in the named namespace, through
    // "ip netns exec", which becomes the command itself; throws when it cannot start.
    Encoder(const std::string& networkNamespace, const std::vector<std::string>& command);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Whether it has not ended yet.
    bool Running();
    // Asks it to end as Ctrl+C does, so that it sends what it holds, and waits for
    // it; kills it when it has not ended within the bound.
    void Stop(std::chrono::milliseconds bound = std::chrono::seconds(10));
    // What it wrote on standard output and error so far.
    std::string Output() const;

private:
    void reap(int options);

    std::FILE* output_ = nullptr;
    pid_t pid_ = -1;
    bool ended_ = false;
};
