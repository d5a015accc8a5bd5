/*
 * Turns an HttpAnswer into the bytes of an HTTP/1.1 response: status line, headers, an empty line,
 * then the body unless the answer says to leave it out. StatusAnswer makes an answer in which only
 * the status differs from the defaults.
 */
#include "HttpAnswer.h"

#include <QDateTime>
#include <QLocale>

namespace {

const char* ReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    case 505:
        return "HTTP Version Not Supported";
    }
    // Any other status gets an empty phrase; the space before it stays, as the status line needs
    // it.
    return "";
}

} // namespace

HttpAnswer StatusAnswer(int status)
{
    HttpAnswer answer;
    answer.Status = status;
    return answer;
}

QByteArray HttpAnswerText(const HttpAnswer& answer, bool closing)
{
    // RFC 9110 section 6.6.1: IMF-fixdate, in English whatever the user's locale.
    const QString date
        = QLocale::c().toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    QByteArray text = "HTTP/1.1 " + QByteArray::number(answer.Status) + ' ' + ReasonPhrase(answer.Status) + "\r\n";
    text += "Date: " + date.toLatin1() + "\r\n";
    if (!answer.ContentType.isEmpty())
        text += "Content-Type: " + answer.ContentType + "\r\n";
    if (!answer.Allow.isEmpty())
        text += "Allow: " + answer.Allow + "\r\n";
    // Counts bytes, and counts them even when WithoutBody holds the body back, as the answer to a
    // HEAD request may.
    text += "Content-Length: " + QByteArray::number(answer.Body.size()) + "\r\n";
    if (closing)
        text += "Connection: close\r\n";
    // This empty line ends the headers, so a new header has to be added above it.
    text += "\r\n";
    if (!answer.WithoutBody)
        text += answer.Body;
    return text;
}
