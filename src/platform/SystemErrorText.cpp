#include "SystemErrorText.h"

#include <iconv.h>
#include <langinfo.h>
#include <netdb.h>

#include <cerrno>
#include <cstring>

namespace {

// The system writes its texts in the character set of the user's locale; the
// program's texts are UTF-8.
std::string toUtf8(const char* text)
{
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0)
        return text;
    const iconv_t converter = iconv_open("UTF-8", codeset);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return text;
    std::string result;
    char* in = const_cast<char*>(text);
    size_t inLeft = std::strlen(text);
    char chunk[256];
    while (inLeft > 0) {
        char* out = chunk;
        size_t outLeft = sizeof chunk;
        const size_t converted = iconv(converter, &in, &inLeft, &out, &outLeft);
        result.append(chunk, static_cast<size_t>(out - chunk));
        if (converted == static_cast<size_t>(-1) && errno != E2BIG) {
            // A byte the character set does not know: shown as the replacement
            // character, and the rest still converted.
            result += "\xEF\xBF\xBD";
            ++in;
            --inLeft;
        }
    }
    iconv_close(converter);
    return result;
}

} // namespace

std::string SystemErrorText(int code)
{
    if (code < 0)
        return toUtf8(gai_strerror(code));
    // strerrordesc_np tells whether the code is known at all; strerror_r gives
    // the text in the user's language without a shared buffer.
    if (strerrordesc_np(code) == nullptr)
        return {};
    char buffer[256];
    return toUtf8(strerror_r(code, buffer, sizeof buffer));
}
