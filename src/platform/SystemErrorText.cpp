#include "SystemErrorText.h"

#include <netdb.h>

#include <cstring>

std::string SystemErrorText(int code)
{
    if (code < 0)
        return gai_strerror(code);
    // strerrordesc_np tells whether the code is known at all; strerror_r gives
    // the text in the user's language without a shared buffer.
    if (strerrordesc_np(code) == nullptr)
        return {};
    char buffer[256];
    return strerror_r(code, buffer, sizeof buffer);
}
