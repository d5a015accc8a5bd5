/*
 * Puts a StreamLoss into words for the event log. Each text function gives an empty string when
 * its own count or flag shows nothing to tell. StreamLossLines copies the fields that concern one
 * line into a part of their own and makes the text from that part, so the two always agree.
 */
#include "engine/StreamLossText.h"

namespace {

QString counted(uint64_t count, const char* one, const char* many)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}

} // namespace

QString StreamLossText(const StreamLoss& loss)
{
    if (loss.Count == 0)
        return {};
    if (loss.Payload == StreamPayload::MpegTs) {
        // The PID is padded to four hex digits: 256 becomes "100", then "0x0100". The prefix is
        // joined on after toUpper, which keeps its x small.
        const QString pid
            = QStringLiteral("0x") + QString::number(loss.Ts.Pid, 16).toUpper().rightJustified(4, QLatin1Char('0'));
        const QString others = loss.Ts.OtherPids ? QStringLiteral(" and others") : QString();
        // The continuity counters wrap every 16 packets: a longer run lost shows only in part.
        return QStringLiteral("lost at least %1 (PID %2%3)")
            .arg(counted(loss.Count, "TS packet", "TS packets"), pid, others);
    }
    // The two-string call fills %1 and %2 together, then each later call fills the lowest marker
    // left, so the first sequence number must come before the last.
    return QStringLiteral("lost %1%2 (RTP sequence %3 to %4)")
        .arg(loss.Rtp.Estimated ? QStringLiteral("about ") : QString(), counted(loss.Count, "datagram", "datagrams"))
        .arg(loss.Rtp.FirstSequence)
        .arg(loss.Rtp.LastSequence);
}

QString RestartText(const StreamLoss& loss)
{
    if (loss.Restarts == 0)
        return {};
    return loss.Restarts == 1 ? QStringLiteral("restart") : counted(loss.Restarts, "restart", "restarts");
}

int64_t OutageMilliseconds(const StreamLoss& loss)
{
    // Adding half a millisecond before the whole-number division rounds to the nearest:
    // 812,500,000 ns gives 813, 812,499,999 gives 812, and anything under 500,000 gives 0.
    return (loss.LongestOutageNs + 500'000) / 1'000'000;
}

QString OutageText(const StreamLoss& loss)
{
    if (loss.Outages == 0)
        return {};
    const QString ms = QString::number(OutageMilliseconds(loss));
    if (loss.Outages == 1)
        return QStringLiteral("outage %1 ms").arg(ms);
    return QStringLiteral("%1 outages, the longest %2 ms").arg(loss.Outages).arg(ms);
}

QString PayloadChangeText(const StreamLoss& loss)
{
    if (!loss.PayloadChanged)
        return {};
    return QStringLiteral("payload now %1 (was %2)")
        .arg(QLatin1String(StreamPayloadName(loss.Payload)), QLatin1String(StreamPayloadName(loss.FormerPayload)));
}

std::vector<StreamLossLine> StreamLossLines(const StreamLoss& loss)
{
    std::vector<StreamLossLine> lines;
    if (loss.PayloadChanged) {
        StreamLoss part;
        part.Payload = loss.Payload;
        part.PayloadChanged = true;
        part.FormerPayload = loss.FormerPayload;
        lines.push_back({part, PayloadChangeText(part)});
    }
    if (loss.Count != 0) {
        // This part starts as a full copy because the text needs the gap's details; what the other
        // lines tell is then blanked so that no part carries it twice.
        StreamLoss part = loss;
        part.Restarts = 0;
        part.Outages = 0;
        part.LongestOutageNs = 0;
        part.PayloadChanged = false;
        part.FormerPayload = StreamPayload::Recognising;
        lines.push_back({part, StreamLossText(part)});
    }
    if (loss.Restarts != 0) {
        StreamLoss part;
        part.Payload = loss.Payload;
        part.Restarts = loss.Restarts;
        lines.push_back({part, RestartText(part)});
    }
    if (loss.Outages != 0) {
        StreamLoss part;
        part.Payload = loss.Payload;
        part.Outages = loss.Outages;
        part.LongestOutageNs = loss.LongestOutageNs;
        lines.push_back({part, OutageText(part)});
    }
    return lines;
}
