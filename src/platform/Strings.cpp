#include "Strings.h"

#include <algorithm>

#include <QList>
#include <QString>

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

namespace {

// Whether the character is written right to left, or changes the direction of
// what follows it.
bool turnsDirection(char32_t c)
{
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirPDF:
    case QChar::DirRLI:
    case QChar::DirLRI:
    case QChar::DirFSI:
    case QChar::DirPDI:
        return true;
    default:
        return false;
    }
}

} // namespace

namespace {

// The text with control characters as their pictures, cut to longest characters
// when that is not 0, and isolated when it turns the direction.
std::string shownText(const std::string& text, size_t longest)
{
    std::u32string shown;
    bool isolate = false;
    for (char32_t c : QString::fromStdString(text).toUcs4()) {
        if (c < 0x20)
            c += 0x2400; // the control pictures, NUL to US
        else if (c == 0x7f)
            c = 0x2421; // the picture of DEL
        isolate = isolate || turnsDirection(c);
        shown.push_back(c);
    }
    if (longest != 0 && shown.size() > longest)
        shown = shown.substr(0, longest / 2) + U'\u2026' + shown.substr(shown.size() - (longest / 2 - 1));
    if (isolate) // first-strong isolate ... pop directional isolate
        shown = U'\u2068' + shown + U'\u2069';
    return QString::fromUcs4(shown.data(), static_cast<qsizetype>(shown.size())).toStdString();
}

} // namespace

std::string ShownUserText(const std::string& text)
{
    return shownText(text, 64);
}

std::string IsolatedUserText(const std::string& text)
{
    return shownText(text, 0);
}

int StrToInt(const std::string& text)
{
    if (const auto value = parseInteger(text))
        return *value;
    throw Exception(Format("'%s' は整数ではありません", ShownUserText(text).c_str()));
}

std::string OneLine(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}
