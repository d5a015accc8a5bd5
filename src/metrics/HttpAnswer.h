#pragma once

#include <QByteArray>

// What the metrics server answers to one request; the connection frames it.
struct HttpAnswer {
    int Status = 200; // 200, 400, 404, 405, 414, 431 or 505
    QByteArray ContentType; // no Content-Type field when empty
    QByteArray Allow; // no Allow field when empty
    QByteArray Body;
    bool WithoutBody = false; // HEAD: the fields of GET's answer, Content-Length too, and no body
};

// An answer of its status alone, with no fields of its own and no body.
HttpAnswer StatusAnswer(int status);

// The answer as it goes on the wire: status line, Date, the answer's own fields,
// Content-Length, "Connection: close" when the connection closes after it, and the
// body.
QByteArray HttpAnswerText(const HttpAnswer& answer, bool closing);
