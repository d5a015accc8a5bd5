#include "engine/StreamLossText.h"

QString StreamLossText(const StreamLoss& loss)
{
    if (loss.Count == 0)
        return {};
    if (loss.Payload == StreamPayload::MpegTs) {
        const QString pid
            = QStringLiteral("0x") + QString::number(loss.Ts.Pid, 16).toUpper().rightJustified(4, QLatin1Char('0'));
        return loss.Ts.OtherPids ? QStringLiteral("lost %1 TS packets (PID %2 and others)").arg(loss.Count).arg(pid)
                                 : QStringLiteral("lost %1 TS packets (PID %2)").arg(loss.Count).arg(pid);
    }
    return QStringLiteral("lost %1 datagrams (RTP sequence %2 to %3)")
        .arg(loss.Count)
        .arg(loss.Rtp.FirstSequence)
        .arg(loss.Rtp.LastSequence);
}
