#include "HttpConnection.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

constexpr int UriTooLong = 414;
constexpr int HeadTooLarge = 431;
// How often a connection with a request waiting looks whether its client has taken
// the answer before; the kernel tells no one.
constexpr std::chrono::milliseconds TakenCheck(20);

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
    taken_.setSingleShot(true);
    taken_.setInterval(TakenCheck);
    connect(&taken_, &QTimer::timeout, this, &HttpConnection::Read);
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::Read);
    // Queued: flush() inside Read reports its bytes at once, which must not read
    // the next request from within the last one.
    connect(socket_, &QTcpSocket::bytesWritten, this, &HttpConnection::Written, Qt::QueuedConnection);
    connect(socket_, &QTcpSocket::disconnected, this, &HttpConnection::End);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The client's end: Qt disconnects, and the kernel still sends our answer (see Send).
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

bool HttpConnection::Answering() const
{
    int untaken = 0;
    const auto descriptor = static_cast<int>(socket_->socketDescriptor());
    // SIOCOUTQ: what the kernel holds of our answers that the client has not acknowledged.
    if (descriptor >= 0 && ::ioctl(descriptor, SIOCOUTQ, &untaken) != 0)
        untaken = 0;
    return socket_->bytesToWrite() > 0 || untaken > 0;
}

void HttpConnection::Read()
{
    if (ended_)
        return;
    if (closing_) {
        socket_->readAll();
        return;
    }
    // One answer at a time, whatever the client pipelines: the next request is not
    // read while the last answer is here or in the kernel, so a client that does
    // not read holds one answer's memory and its further requests stay unread.
    while (!closing_) {
        if (Answering()) {
            if (socket_->bytesToWrite() == 0 && (!received_.isEmpty() || socket_->bytesAvailable() > 0))
                taken_.start();
            return;
        }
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
        Send(HttpAnswerText(answer_(request), false));
        Wait();
    }
}

void HttpConnection::Send(const QByteArray& answer)
{
    socket_->write(answer);
    // Into the kernel at once: Qt closes its socket as soon as it reads the
    // client's end (a client that half-closes after its request) and drops what it
    // has not handed on, while the kernel still sends what it holds.
    socket_->flush();
}

void HttpConnection::Written()
{
    if (ended_ || socket_->bytesToWrite() > 0)
        return;
    if (!closing_) {
        // Requests that came while the answer went out.
        Read();
        return;
    }
    // Our end, after the whole answer; the client's end ends the connection.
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
    Send(HttpAnswerText(answer, true));
    Wait();
}

void HttpConnection::End()
{
    if (ended_)
        return;
    ended_ = true;
    timer_.stop();
    taken_.stop();
    emit Ended();
}
