#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <variant>

// The most a request's head (request line and header fields) may take. A scraper
// sends a few hundred bytes; more than this is no scraper.
constexpr qsizetype RequestHeadLimit = 8192;

// What the metrics server needs of a request's head (RFC 9112).
struct HttpRequestHead {
    QByteArray Method;
    // The target's path, percent-decoded, without its query (and without scheme and
    // authority in absolute form); so it may hold any byte.
    QByteArray Path;
    bool KeepAlive = false; // HTTP/1.1 without "Connection: close"
    bool HasBody = false; // a Content-Length above 0, or any Transfer-Encoding
};

// The length of the head at the start of data, through the empty line that ends
// it (CRLF, or a bare LF as RFC 9112 lets a server accept); 0 while that line has
// not come.
qsizetype RequestHeadLength(QByteArrayView data);

// The head (as RequestHeadLength measures it) read strictly, or the status to
// answer before closing: 400 for anything RFC 9112 does not allow (a missing or
// repeated Host in HTTP/1.1, white space before a field's colon, folded lines,
// control characters, a Content-Length that is not a number, a "%" in the path
// without two hexadecimal digits after it), 505 for an HTTP
// version other than 1.x.
std::variant<HttpRequestHead, int> ReadRequestHead(QByteArrayView head);
