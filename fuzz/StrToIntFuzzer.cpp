// Any text given to StrToInt either converts, agreeing with a plain reading of
// its decimal forms, or is refused with the text in the message.

#include "platform/Strings.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

namespace {

// The decimal forms, checked against strtoll where it reads the same text.
bool isPlainDecimal(const std::string& text)
{
    static const std::regex decimal(" *[+-]?[0-9]+");
    return std::regex_match(text, decimal);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool decimal = text.find('\0') == std::string::npos && isPlainDecimal(text);
    long long expected = 0;
    bool inRange = false;
    if (decimal) {
        errno = 0;
        expected = std::strtoll(text.c_str(), nullptr, 10);
        inRange = errno == 0 && expected >= INT32_MIN && expected <= INT32_MAX;
    }
    try {
        const int value = StrToInt(text);
        if (decimal && (!inRange || value != expected))
            std::abort();
    } catch (const Exception& error) {
        if (error.Message != "'" + ShownUserText(text) + "' は整数ではありません" || (decimal && inRange))
            std::abort();
    }
    return 0;
}
