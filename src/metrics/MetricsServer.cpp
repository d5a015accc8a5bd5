#include "MetricsServer.h"

#include "Exposition.h"

#include <QHttpServerResponse>

#include <charconv>

std::variant<MetricsAddress, std::string> ReadMetricsAddress(std::string_view text)
{
    const std::string problem = "--metrics '" + std::string(text) + "' is not [ADDRESS:]PORT";
    const size_t colon = text.rfind(':');
    const std::string_view portText = colon == std::string_view::npos ? text : text.substr(colon + 1);
    int port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (error != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535)
        return problem;
    MetricsAddress where{QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port)};
    if (colon == std::string_view::npos)
        return where;
    std::string_view address = text.substr(0, colon);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    if (!where.Address.setAddress(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())))
        || !where.Address.scopeId().isEmpty())
        return problem;
    return where;
}

MetricsServer::MetricsServer(FiguresSource figures, PairsSource pairs)
    : figures_(std::move(figures))
    , pairs_(std::move(pairs))
{
    server_.route("/metrics", QHttpServerRequest::Method::Get, [this] {
        return QHttpServerResponse("text/plain; version=0.0.4; charset=utf-8",
            QByteArray::fromStdString(Exposition(figures_(), pairs_ ? pairs_() : std::vector<PairFigures>(), VELMIRA_VERSION)));
    });
    server_.route("/metrics", [] { return QHttpServerResponse(QHttpServerResponse::StatusCode::MethodNotAllowed); });
}

std::string MetricsServer::Listen(const MetricsAddress& where)
{
    if (server_.listen(where.Address, where.Port) == 0)
        return "--metrics: cannot listen on " + where.Address.toString().toStdString() + " port "
            + std::to_string(where.Port);
    return "";
}
