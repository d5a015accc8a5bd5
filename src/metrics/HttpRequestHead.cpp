#include "HttpRequestHead.h"

#include <QList>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace {

constexpr int BadRequest = 400;
constexpr int VersionNotSupported = 505;

bool IsTokenCharacter(char c)
{
    constexpr std::string_view others = "!#$%&'*+-.^_`|~";
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
        || others.find(c) != std::string_view::npos;
}

bool IsToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), IsTokenCharacter);
}

// Visible US-ASCII only: a target holds no white space, control or 8-bit byte.
bool IsTarget(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// VCHAR, obs-text, SP and HTAB: the other controls have no place in a field value.
bool IsFieldValue(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= ' ' && byte != 0x7f);
    });
}

// The head's lines without their CRLF or LF, up to the empty one; empty when a CR
// stands anywhere but before an LF.
QList<QByteArrayView> Lines(QByteArrayView head)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype end = head.indexOf('\n'); end >= 0; end = head.indexOf('\n', start)) {
        QByteArrayView line = head.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains('\r'))
            return {};
        if (line.isEmpty())
            break;
        lines.append(line);
        start = end + 1;
    }
    return lines;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// RFC 3986 section 2.1: "/%6detrics" names /metrics. Empty when a "%" is not
// followed by two hexadecimal digits.
std::optional<QByteArray> PercentDecoded(QByteArrayView path)
{
    QByteArray decoded;
    decoded.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded += path[i];
            continue;
        }
        const int high = i + 2 < path.size() ? HexDigit(path[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(path[i + 2]) : -1;
        if (low < 0)
            return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

// The path a target names, decoded: origin form "/path?query" or absolute form
// "http://authority/path?query"; any other form keeps its text, which names no
// path. Empty when the path's percent-encoding is broken.
std::optional<QByteArray> PathOf(QByteArrayView target)
{
    for (QByteArrayView scheme : {QByteArrayView("http://"), QByteArrayView("https://")})
        if (target.size() > scheme.size() && target.first(scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0) {
            const QByteArrayView rest = target.sliced(scheme.size());
            const qsizetype slash = rest.indexOf('/');
            const qsizetype query = rest.indexOf('?');
            target = slash < 0 || (query >= 0 && query < slash) ? QByteArrayView("/") : rest.sliced(slash);
            break;
        }
    if (!target.startsWith('/'))
        return target.toByteArray();
    const qsizetype query = target.indexOf('?');
    return PercentDecoded(query < 0 ? target : target.first(query));
}

bool HasCloseOption(QByteArrayView connection)
{
    for (const QByteArrayView option : QByteArrayView(connection).toByteArray().split(','))
        if (option.trimmed().compare("close", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

qsizetype RequestHeadLength(QByteArrayView data)
{
    for (qsizetype end = data.indexOf('\n'); end >= 0; end = data.indexOf('\n', end + 1)) {
        const QByteArrayView after = data.sliced(end + 1);
        if (after.startsWith('\n'))
            return end + 2;
        if (after.startsWith("\r\n"))
            return end + 3;
    }
    return 0;
}

std::variant<HttpRequestHead, int> ReadRequestHead(QByteArrayView head)
{
    const QList<QByteArrayView> lines = Lines(head);
    if (lines.isEmpty())
        return BadRequest;
    const QList<QByteArray> parts = lines.front().toByteArray().split(' ');
    if (parts.size() != 3 || !IsToken(parts[0]) || !IsTarget(parts[1]))
        return BadRequest;
    const QByteArray& version = parts[2];
    if (version.size() != 8 || !version.startsWith("HTTP/") || !std::isdigit(static_cast<unsigned char>(version[5]))
        || version[6] != '.' || !std::isdigit(static_cast<unsigned char>(version[7])))
        return BadRequest;
    if (version[5] != '1')
        return VersionNotSupported;
    const bool http10 = version[7] == '0';

    const std::optional<QByteArray> path = PathOf(parts[1]);
    if (!path)
        return BadRequest;
    HttpRequestHead request{parts[0], *path, !http10, false};
    int hosts = 0;
    for (const QByteArrayView line : QList<QByteArrayView>(lines.begin() + 1, lines.end())) {
        const qsizetype colon = line.indexOf(':');
        // A name is a token, so white space before the colon or a folded line is refused.
        if (colon < 0 || !IsToken(line.first(colon)))
            return BadRequest;
        const QByteArrayView name = line.first(colon);
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        if (!IsFieldValue(value))
            return BadRequest;
        if (name.compare("host", Qt::CaseInsensitive) == 0)
            ++hosts;
        else if (name.compare("connection", Qt::CaseInsensitive) == 0 && HasCloseOption(value))
            request.KeepAlive = false;
        else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0)
            request.HasBody = true;
        else if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            if (value.isEmpty()
                || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return BadRequest;
            request.HasBody |= std::any_of(value.begin(), value.end(), [](char c) { return c != '0'; });
        }
    }
    // RFC 9112 section 3.2: an HTTP/1.1 request names exactly one host.
    if (!http10 && hosts != 1)
        return BadRequest;
    return request;
}
