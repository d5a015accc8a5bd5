#pragma once

#include "HttpAnswer.h"
#include "HttpRequestHead.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <functional>

// One client's connection to the metrics server. Reads the client's requests one
// after another and answers each through the server's function; a request that
// comes before the client has taken the last answer waits for it, in the kernel
// and in a read buffer of at most one head, so that a connection holds one answer
// at most.
//
// The client has the timeout for each whole request: from the connection's start,
// and again from each answer. Partial data does not restart it, so a client that
// trickles its request is closed like an idle one.
//
// The connection closes after the answer to HTTP/1.0, to "Connection: close", to a
// request with a body (which is not read), and to a bad or oversized head. Then it
// sends its end and lets go of whatever still comes until the client closes too or
// the timeout passes, so that the close does not reset the connection under the
// answer. Lives on the thread of its socket.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    using Answerer = std::function<HttpAnswer(const HttpRequestHead&)>;

    // Takes the socket as its child.
    HttpConnection(QTcpSocket* socket, std::chrono::milliseconds timeout, Answerer answer, QObject* parent);

    // When the connection last began to wait for its client: the server closes the
    // one that has waited longest when it is full.
    std::chrono::steady_clock::time_point WaitingSince() const { return waitingSince_; }
    // Whether an answer is still going out, here or in the kernel, not yet
    // acknowledged by the client; such a connection is not idle.
    bool Answering() const;
    // Closes at once; Ended follows before this returns.
    void Abort();

signals:
    // The connection is closed, once; the owner deletes it later.
    void Ended();

private:
    void Read();
    void Send(const QByteArray& answer);
    void Written();
    void Wait();
    void AnswerAndClose(const HttpAnswer& answer);
    void End();

    QTcpSocket* socket_;
    std::chrono::milliseconds timeout_;
    Answerer answer_;
    QTimer timer_;
    QTimer taken_; // looks again whether the client has taken the answer, while a request waits
    QByteArray received_;
    std::chrono::steady_clock::time_point waitingSince_;
    bool closing_ = false; // the last answer is written; what still comes is let go
    bool ended_ = false;
};
