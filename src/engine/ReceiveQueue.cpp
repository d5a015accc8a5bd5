/*
 * Words a receive queue's sizes as a short text and as a longer one with advice. The longer one
 * does not test Capped() itself, so the caller decides when it applies.
 */
#include "engine/ReceiveQueue.h"

QString ReceiveQueueText(const ReceiveQueue& queue)
{
    if (!queue.Capped())
        return QStringLiteral("%1 bytes").arg(queue.GrantedBytes);
    return QStringLiteral("%1 of %2 bytes, capped by rmem_max").arg(queue.GrantedBytes).arg(queue.RequestedBytes);
}

QString ReceiveQueueCappedText(const ReceiveQueue& queue)
{
    // An unreadable limit is 0 and must not be printed as a real one.
    const QString limit = queue.RmemMax > 0 ? QStringLiteral("net.core.rmem_max is %1").arg(queue.RmemMax)
                                            : QStringLiteral("net.core.rmem_max caps it");
    return QStringLiteral("receive queue %1 bytes, not the %2 asked: %3; a fast channel may be dropped by this host "
                          "(raise net.core.rmem_max, or run with CAP_NET_ADMIN)")
        .arg(queue.GrantedBytes)
        .arg(queue.RequestedBytes)
        .arg(limit);
}
