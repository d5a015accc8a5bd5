#pragma once

#include "engine/ChannelFigures.h"
#include "engine/PairFigures.h"

#include <QHostAddress>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Where --metrics listens: "[ADDRESS:]PORT", ADDRESS an IPv4 or IPv6 address
// (IPv6 in brackets or not), 127.0.0.1 when none is given; "::" is every address
// of both families.
struct MetricsAddress {
    QHostAddress Address;
    quint16 Port = 0;
};
// The problem in one line when the text is not of this form.
std::variant<MetricsAddress, std::string> ReadMetricsAddress(std::string_view text);

class HttpConnection;
struct HttpAnswer;
struct HttpRequestHead;

// Serves the figures for Prometheus at /metrics over HTTP/1.1: GET, and HEAD with
// the same fields and no body; any other path gets 404, any other method 405 (with
// "Allow: GET, HEAD"), with no body. Lives on the main thread, where the figures
// are read for each request, and serves every connection from its event loop.
//
// No client can keep a scraper out: a connection has IdleTimeout for each whole
// request (see HttpConnection), and at most ConnectionLimit are open; when a new
// one comes with all of them open, the one that has waited longest for a request
// is closed for it. Only when every one is taking an answer is the new one closed.
class MetricsServer {
public:
    using FiguresSource = std::function<std::vector<ChannelFigures>()>;
    using PairsSource = std::function<std::vector<PairFigures>()>;

    // Far above the handful of scrapers and browsers that read a probe, and a
    // quarter of the usual 1,024 descriptors, which the channels' sockets need too.
    static constexpr size_t ConnectionLimit = 256;
    // Prometheus sends its request at once; its keep-alive connection, idle between
    // scrapes (15 s by default), is closed and simply opened again.
    static constexpr std::chrono::milliseconds IdleTimeout = std::chrono::seconds(10);

    // pairs: none when not given. idleTimeout: IdleTimeout, shorter in tests.
    explicit MetricsServer(
        FiguresSource figures, PairsSource pairs = {}, std::chrono::milliseconds idleTimeout = IdleTimeout);

    // Empty when listening; the problem in one line otherwise.
    std::string Listen(const MetricsAddress& where);

private:
    void Accept();
    // Whether a connection waiting for a request was closed to make room.
    bool CloseLongestWaiting();
    HttpAnswer Answer(const HttpRequestHead& request) const;

    FiguresSource figures_;
    PairsSource pairs_;
    std::chrono::milliseconds idleTimeout_;
    std::vector<HttpConnection*> connections_; // children of server_
    QTcpServer server_; // after connections_: its children go first
};

// Serves the figures at where, when given: server holds the server then. Gives
// whether it listens, or was not asked to; when it cannot listen, says why in one
// line on standard error.
bool ServeMetrics(std::unique_ptr<MetricsServer>& server, const std::optional<MetricsAddress>& where,
    MetricsServer::FiguresSource figures, MetricsServer::PairsSource pairs = {});
