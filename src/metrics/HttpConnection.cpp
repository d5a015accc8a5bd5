#include "HttpConnection.h"

#include <sys/socket.h>

namespace {

constexpr int UriTooLong = 414;
constexpr int HeadTooLarge = 431;

} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, std::chrono::milliseconds timeout, Answerer answer, QObject* parent)
    : QObject(parent)
    , socket_(socket)
    , timeout_(timeout)
    , answer_(std::move(answer))
{
    socket_->setParent(this);
    // A client that sends faster than it takes its answers is held back by the
    // kernel, not buffered here.
    socket_->setReadBufferSize(RequestHeadLimit);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &HttpConnection::Abort);
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::Read);
    connect(socket_, &QTcpSocket::bytesWritten, this, &HttpConnection::Written);
    connect(socket_, &QTcpSocket::disconnected, this, &HttpConnection::End);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // When the client closes, Qt sends what is left and then disconnects.
        if (error != QAbstractSocket::RemoteHostClosedError)
            Abort();
    });
    Wait();
}

void HttpConnection::Abort()
{
    socket_->abort();
    End();
}

void HttpConnection::Read()
{
    if (closing_) {
        socket_->readAll();
        return;
    }
    while (!closing_ && !Answering()) {
        received_ += socket_->readAll();
        // RFC 9112 section 2.2: empty lines before a request line are let go.
        while (received_.startsWith('\n') || received_.startsWith("\r\n"))
            received_.remove(0, received_.startsWith('\n') ? 1 : 2);
        const qsizetype length = RequestHeadLength(received_);
        if (length == 0 ? received_.size() > RequestHeadLimit : length > RequestHeadLimit) {
            AnswerAndClose(StatusAnswer(received_.first(RequestHeadLimit).contains('\n') ? HeadTooLarge : UriTooLong));
            return;
        }
        if (length == 0)
            return;
        const auto head = ReadRequestHead(QByteArrayView(received_).first(length));
        received_.remove(0, length);
        if (const int* status = std::get_if<int>(&head)) {
            AnswerAndClose(StatusAnswer(*status));
            return;
        }
        const HttpRequestHead& request = std::get<HttpRequestHead>(head);
        if (!request.KeepAlive || request.HasBody) {
            AnswerAndClose(answer_(request));
            return;
        }
        socket_->write(HttpAnswerText(answer_(request), false));
        Wait();
    }
}

void HttpConnection::Written()
{
    if (Answering())
        return;
    if (!closing_) {
        // Requests that came while the answer went out.
        Read();
        return;
    }
    // Our end, with the whole answer before it; the client's end ends the connection.
    ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
}

void HttpConnection::Wait()
{
    waitingSince_ = std::chrono::steady_clock::now();
    timer_.start(timeout_);
}

void HttpConnection::AnswerAndClose(const HttpAnswer& answer)
{
    closing_ = true;
    received_.clear();
    socket_->write(HttpAnswerText(answer, true));
    Wait();
}

void HttpConnection::End()
{
    if (ended_)
        return;
    ended_ = true;
    timer_.stop();
    emit Ended();
}
