#pragma once

#include <exception>
#include <string>

// The program's texts are 8-bit strings, as typed and as shown.

// printf-style formatting into a string sized to the result.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text to hand to a %s of Format: an empty string is an absent text and
// prints as "(null)".
const char* FormatArg(const std::string& text);

class Exception : public std::exception {
public:
    explicit Exception(std::string message)
        : Message(std::move(message))
    {
    }
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
};

// What the user typed, ready to be quoted in a box: control characters shown as
// their Unicode pictures, a very long text cut in the middle with an ellipsis so
// the box fits on the screen, and a text with right-to-left characters set apart
// as an isolated run so that the box's own words keep their order.
std::string ShownUserText(const std::string& text);

// The same, whole: for a log line, which keeps every character typed.
std::string IsolatedUserText(const std::string& text);

// Converts a whole text to a 32-bit integer: leading spaces, one optional sign,
// then decimal digits within the signed 32-bit range, or hexadecimal digits after
// "$", "x", "X", "0x" or "0X" whose value fits in 32 bits (taken as a bit pattern).
// Anything else, an empty text included, throws an Exception quoting the text as
// ShownUserText shows it.
int StrToInt(const std::string& text);

// A box's text as one line of standard error: its line breaks become spaces,
// trailing ones go.
std::string OneLine(std::string text);
