#pragma once

#include <QString>

// The receive queue a worker asked the kernel for and what it granted, in the
// units of SO_RCVBUF as set (the kernel books twice that for its overhead).
struct ReceiveQueue {
    int RequestedBytes = 0;
    int GrantedBytes = 0; // less than requested when capped by rmem_max
    int RmemMax = 0; // net.core.rmem_max when the queue was set; 0 when unreadable

    bool Capped() const { return GrantedBytes < RequestedBytes; }
    bool operator==(const ReceiveQueue&) const = default;
};

// The monitor's cell: "8388608 bytes", or "212992 of 8388608 bytes, capped by rmem_max".
QString ReceiveQueueText(const ReceiveQueue& queue);
// The event log's words for a queue smaller than asked, with what to do about it:
// "receive queue 212992 bytes, not the 8388608 asked: net.core.rmem_max is 212992; ...".
QString ReceiveQueueCappedText(const ReceiveQueue& queue);
