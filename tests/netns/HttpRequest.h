#pragma once

// One HTTP/1.0 request on a plain socket, as a scraper makes it. No
// QNetworkAccessManager: it starts a thread of its own for each request, and under
// ThreadSanitizer a thread started after Qt has started a child process (the program,
// Prometheus) ends the test.

#include <QByteArray>
#include <QTcpSocket>
#include <QUrl>

#include <chrono>

struct HttpAnswer {
    int Status = 0;
    QByteArray Body;
};

// The answer, or status 0 and no body when none came within ten seconds.
inline HttpAnswer HttpRequest(const QByteArray& method, const QString& url)
{
    const QUrl where(url);
    QTcpSocket socket;
    socket.connectToHost(where.host(), static_cast<quint16>(where.port(80)));
    if (!socket.waitForConnected(10'000))
        return {};
    QByteArray path = where.path(QUrl::FullyEncoded).toUtf8();
    if (where.hasQuery())
        path += "?" + where.query(QUrl::FullyEncoded).toUtf8();
    socket.write(method + " " + path + " HTTP/1.0\r\nHost: " + where.host().toUtf8() + "\r\n\r\n");
    // HTTP/1.0: the server closes the connection after its answer.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && std::chrono::steady_clock::now() < deadline) {
        socket.waitForReadyRead(100);
        answer += socket.readAll();
    }
    answer += socket.readAll();
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    const qsizetype space = answer.indexOf(' ');
    if (headEnd < 0 || space < 0)
        return {};
    return {answer.mid(space + 1, 3).toInt(), answer.mid(headEnd + 4)};
}
