// Whatever bytes a client sends the metrics server: the head's end is found where
// the first empty line after a line break ends, and nowhere before or without one,
// and the head is either read, with a method that holds no white space or line
// break and a path that is not empty (percent-decoded, so any byte), or refused
// with 400 or 505.

#include "metrics/HttpRequestHead.h"

#include <cstdint>
#include <cstdlib>
#include <variant>

namespace {

bool holdsSpaceOrBreak(const QByteArray& text)
{
    return text.contains(' ') || text.contains('\t') || text.contains('\r') || text.contains('\n');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype length = RequestHeadLength(bytes);
    if (length < 0 || length > bytes.size())
        std::abort();
    // Read apart from the parser: a head ends with a line break and then an empty line.
    const auto holdsEnd = [](QByteArrayView text) { return text.contains("\n\n") || text.contains("\n\r\n"); };
    if (length == 0 && holdsEnd(bytes))
        std::abort();
    if (length > 0) {
        const QByteArrayView head = bytes.first(length);
        if (!head.endsWith("\n\n") && !head.endsWith("\n\r\n"))
            std::abort();
        if (holdsEnd(bytes.first(length - 1)))
            std::abort();
    }

    const auto read = ReadRequestHead(length > 0 ? bytes.first(length) : bytes);
    if (const int* status = std::get_if<int>(&read)) {
        if (*status != 400 && *status != 505)
            std::abort();
        return 0;
    }
    const HttpRequestHead& request = std::get<HttpRequestHead>(read);
    if (request.Method.isEmpty() || holdsSpaceOrBreak(request.Method) || request.Path.isEmpty())
        std::abort();
    return 0;
}
