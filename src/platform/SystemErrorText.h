#pragma once

#include <string>

// The system's description of an error code in the user's language, in UTF-8
// whatever the locale's character set: a resolver code (negative EAI_*) or an
// errno value. Empty when the system has no text for the code.
std::string SystemErrorText(int code);
