#pragma once

#include "engine/ChannelFigures.h"
#include "engine/PairFigures.h"

#include <QHostAddress>
#include <QHttpServer>

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Where --metrics listens: "[ADDRESS:]PORT", ADDRESS an IPv4 or IPv6 address
// (IPv6 in brackets or not), 127.0.0.1 when none is given.
struct MetricsAddress {
    QHostAddress Address;
    quint16 Port = 0;
};
// The problem in one line when the text is not of this form.
std::variant<MetricsAddress, std::string> ReadMetricsAddress(std::string_view text);

// Serves the figures for Prometheus at /metrics (GET only), with Qt's HTTP server;
// any other path gets 404 and any other method 405, with nothing else. Lives on
// the main thread, where the figures are read for each request.
class MetricsServer {
public:
    using FiguresSource = std::function<std::vector<ChannelFigures>()>;
    using PairsSource = std::function<std::vector<PairFigures>()>;

    // pairs: none when not given.
    explicit MetricsServer(FiguresSource figures, PairsSource pairs = {});

    // Empty when listening; the problem in one line otherwise.
    std::string Listen(const MetricsAddress& where);

private:
    QHttpServer server_;
    FiguresSource figures_;
    PairsSource pairs_;
};
