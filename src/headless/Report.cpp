#include "Report.h"

#include "engine/StreamLossText.h"

#include <QJsonDocument>

#include <cmath>

namespace {

QJsonValue optionalNumber(const std::optional<uint64_t>& value)
{
    return value ? QJsonValue(static_cast<double>(*value)) : QJsonValue(QJsonValue::Null);
}

} // namespace

QString IsoTime(const QDateTime& at)
{
    return at.toUTC().toString(Qt::ISODateWithMs);
}

std::string FiguresLine(const QDateTime& at, const ChannelFigures& figures)
{
    std::string line = IsoTime(at).toStdString() + " CH" + std::to_string(figures.Channel) + " "
        + StateWord(figures.State, figures.WithLoss) + " " + RateText(figures.Rate) + "/s "
        + std::to_string(figures.Datagrams) + " datagrams, lost in network "
        + (figures.LostInNetwork ? std::to_string(*figures.LostInNetwork) : std::string("n/a")) + ", dropped by host "
        + std::to_string(figures.DroppedByHost) + "; (" + figures.Source + ", " + figures.Group + ") port "
        + (figures.Port ? std::to_string(*figures.Port) : std::string("?")) + " on "
        + (figures.Interface.empty() ? std::string("interface") : figures.Interface) + " ("
        + std::to_string(figures.InterfaceIndex) + ")";
    return line;
}

QJsonObject FiguresObject(const QDateTime& at, const ChannelFigures& figures)
{
    QJsonObject object;
    object["time"] = IsoTime(at);
    object["channel"] = figures.Channel;
    object["state"] = StateWord(figures.State, figures.WithLoss);
    object["group"] = QString::fromStdString(figures.Group);
    object["source"] = QString::fromStdString(figures.Source);
    object["port"] = figures.Port ? QJsonValue(*figures.Port) : QJsonValue(QJsonValue::Null);
    object["interface"] = figures.Interface.empty() ? QJsonValue(QJsonValue::Null)
                                                    : QJsonValue(QString::fromStdString(figures.Interface));
    object["ifindex"] = figures.InterfaceIndex;
    object["held"] = figures.Held ? QJsonValue(*figures.Held) : QJsonValue(QJsonValue::Null);
    object["payload"]
        = figures.Payload ? QJsonValue(StreamPayloadName(*figures.Payload)) : QJsonValue(QJsonValue::Null);
    object["datagrams"] = static_cast<double>(figures.Datagrams);
    object["rate"] = std::round(figures.Rate * 100) / 100;
    object["lost_in_network"] = optionalNumber(figures.LostInNetwork);
    object["dropped_by_host"] = static_cast<double>(figures.DroppedByHost);
    object["other_senders"] = static_cast<double>(figures.OtherSenders);
    return object;
}

std::string EventLine(const QDateTime& at, int channel, const std::string& what)
{
    return IsoTime(at).toStdString() + " CH" + std::to_string(channel) + " " + what;
}

QJsonObject EventObject(const QDateTime& at, int channel, const QString& event)
{
    QJsonObject object;
    object["time"] = IsoTime(at);
    object["channel"] = channel;
    object["event"] = event;
    return object;
}

StreamEvent StreamEventOf(const StreamLoss& part)
{
    if (part.Count != 0)
        return {QStringLiteral("loss"), {{"count", static_cast<double>(part.Count)}}};
    if (part.Restarts != 0)
        return {QStringLiteral("restart"), {{"count", static_cast<double>(part.Restarts)}}};
    return {QStringLiteral("outage"),
        {{"count", static_cast<double>(part.Outages)}, {"ms", static_cast<double>(OutageMilliseconds(part))}}};
}

std::string JsonLine(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}
