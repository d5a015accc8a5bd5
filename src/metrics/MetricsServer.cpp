/*
 * Turns the text of the metrics option into an address, listens there and answers scrapes from the
 * event loop. Accept gives each socket to an HttpConnection, which calls back into Answer for each
 * request it can read. connections_ holds the open ones: Accept adds to it, and the Ended handler
 * takes out what has closed, whether by timeout, by the client or to make room. ServeMetrics ties
 * creating and listening together for a caller whose address is optional.
 */
#include "MetricsServer.h"

#include "Exposition.h"
#include "HttpAnswer.h"
#include "HttpConnection.h"
#include "HttpRequestHead.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include <malloc.h>

std::variant<MetricsAddress, std::string> ReadMetricsAddress(std::string_view text)
{
    const std::string problem = "--metrics '" + std::string(text) + "' is not [ADDRESS:]PORT";
    // The last colon parts address and port, so an IPv6 address needs no brackets: "::1:9100"
    // gives "::1" and 9100.
    const size_t colon = text.rfind(':');
    const std::string_view portText = colon == std::string_view::npos ? text : text.substr(colon + 1);
    int port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars stops at the first character that is no digit, so "9100x" leaves end short of the
    // text and is refused; "-1" parses whole and fails the range.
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
    // "::" is every address, IPv4 ones too: Qt's Any listens on both families.
    if (where.Address == QHostAddress(QHostAddress::AnyIPv6))
        where.Address = QHostAddress(QHostAddress::Any);
    return where;
}

MetricsServer::MetricsServer(FiguresSource figures, PairsSource pairs, std::chrono::milliseconds idleTimeout)
    : figures_(std::move(figures))
    , pairs_(std::move(pairs))
    , idleTimeout_(idleTimeout)
{
    // Room in the kernel for a burst of connections, so that a scraper's is not
    // dropped while the event loop takes them.
    server_.setListenBacklogSize(static_cast<int>(ConnectionLimit));
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { Accept(); });
}

std::string MetricsServer::Listen(const MetricsAddress& where)
{
    if (!server_.listen(where.Address, where.Port))
        return "--metrics: cannot listen on " + where.Address.toString().toStdString() + " port "
            + std::to_string(where.Port);
    return "";
}

void MetricsServer::Accept()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // The abort in CloseLongestWaiting runs the Ended handler before it returns, so the list
        // is already one shorter when the new connection is added.
        if (connections_.size() >= ConnectionLimit && !CloseLongestWaiting()) {
            delete socket;
            continue;
        }
        auto* connection = new HttpConnection(
            socket, idleTimeout_, [this](const HttpRequestHead& request) { return Answer(request); }, &server_);
        connections_.push_back(connection);
        // Ended is emitted from inside the connection's own methods, so the object may only be
        // deleted later; it leaves the list at once and no longer counts towards the limit.
        QObject::connect(connection, &HttpConnection::Ended, &server_, [this, connection] {
            std::erase(connections_, connection);
            connection->deleteLater();
            // An answer dropped unsent (its client read nothing) may have taken
            // megabytes that the allocator keeps; they go back to the system.
            malloc_trim(0);
        });
    }
}

bool MetricsServer::CloseLongestWaiting()
{
    HttpConnection* longest = nullptr;
    for (HttpConnection* connection : connections_)
        if (!connection->Answering() && (!longest || connection->WaitingSince() < longest->WaitingSince()))
            longest = connection;
    if (!longest)
        return false;
    // Not inside the loop: the Ended handler erases from connections_, which would invalidate the
    // iteration.
    longest->Abort();
    return true;
}

HttpAnswer MetricsServer::Answer(const HttpRequestHead& request) const
{
    // The path is judged before the method, so a POST to another path gets 404, not 405.
    if (request.Path != "/metrics")
        return StatusAnswer(404);
    const bool head = request.Method == "HEAD";
    if (request.Method != "GET" && !head) {
        HttpAnswer notAllowed = StatusAnswer(405);
        notAllowed.Allow = "GET, HEAD";
        return notAllowed;
    }
    HttpAnswer figures;
    figures.ContentType = "text/plain; version=0.0.4; charset=utf-8";
    // Built in full for HEAD too, since its Content-Length is that of GET. An empty pairs_ must
    // not be called: std::function would throw.
    figures.Body = QByteArray::fromStdString(
        Exposition(figures_(), pairs_ ? pairs_() : std::vector<PairFigures>(), VELMIRA_VERSION));
    figures.WithoutBody = head;
    return figures;
}

bool ServeMetrics(std::unique_ptr<MetricsServer>& server, const std::optional<MetricsAddress>& where,
    MetricsServer::FiguresSource figures, MetricsServer::PairsSource pairs)
{
    if (!where)
        return true;
    server = std::make_unique<MetricsServer>(std::move(figures), std::move(pairs));
    if (const std::string problem = server->Listen(*where); !problem.empty()) {
        std::fprintf(stderr, "velmira: %s\n", problem.c_str());
        return false;
    }
    return true;
}
