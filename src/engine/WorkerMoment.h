#pragma once

#include <chrono>
#include <string>

// Something a channel worker did itself, stamped by the worker as it happened, so
// the row can show it at once and log it at the moment it happened.
struct WorkerMoment {
    enum Kind {
        Joined, // the kernel took the membership
        FirstDatagram, // the first datagram from the channel's source to the group
        Left, // the membership dropped without error
        Failed, // a set-up step failed; its box is about to open
    };
    Kind What = Joined;
    std::chrono::steady_clock::time_point At;
    std::chrono::system_clock::time_point Wall;
    // Failed: the caption of the box.
    std::string Caption;

    static WorkerMoment Now(Kind what, std::string caption = {})
    {
        return {what, std::chrono::steady_clock::now(), std::chrono::system_clock::now(), std::move(caption)};
    }

    // A moment that happened at `wall` (the kernel's stamp of an arrival), however
    // long the worker took to get to it.
    static WorkerMoment Then(Kind what, std::chrono::system_clock::time_point wall)
    {
        WorkerMoment moment = Now(what);
        const auto age = moment.Wall - wall;
        if (age < std::chrono::system_clock::duration::zero())
            return moment; // a clock step: now is all that is known
        moment.Wall = wall;
        moment.At -= std::chrono::duration_cast<std::chrono::steady_clock::duration>(age);
        return moment;
    }
};
