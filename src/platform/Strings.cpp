#include "Strings.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list sizing;
    va_copy(sizing, args);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    std::string result;
    if (length > 0) {
        result.resize(static_cast<size_t>(length));
        // The string's own terminator slot takes the formatter's '\0'.
        std::vsnprintf(result.data(), result.size() + 1, format, args);
    }
    va_end(args);
    return result;
}

const char* FormatArg(const std::string& text)
{
    return text.empty() ? "(null)" : text.c_str();
}

namespace {

int digitValue(char c, unsigned base)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The magnitude of a run of digits that fills the rest of the text, if it fits.
std::optional<uint64_t> parseDigits(std::string_view digits, unsigned base, uint64_t limit)
{
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        const int digit = digitValue(c, base);
        if (digit < 0)
            return std::nullopt;
        value = value * base + static_cast<uint64_t>(digit);
        if (value > limit)
            return std::nullopt;
    }
    return value;
}

std::optional<int32_t> parseInteger(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (text.substr(0, prefix.size()) == prefix) {
            const auto pattern = parseDigits(text.substr(prefix.size()), 16, UINT32_MAX);
            if (!pattern)
                return std::nullopt;
            // A hexadecimal value is a 32-bit pattern; the sign negates that pattern.
            const uint32_t bits = static_cast<uint32_t>(*pattern);
            return static_cast<int32_t>(negative ? 0u - bits : bits);
        }
    }
    const uint64_t limit = negative ? uint64_t{INT32_MAX} + 1 : uint64_t{INT32_MAX};
    const auto magnitude = parseDigits(text, 10, limit);
    if (!magnitude)
        return std::nullopt;
    return static_cast<int32_t>(negative ? 0 - static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude));
}

} // namespace

int StrToInt(const std::string& text)
{
    if (const auto value = parseInteger(text))
        return *value;
    throw Exception(Format("'%s' は整数ではありません", text.c_str()));
}
