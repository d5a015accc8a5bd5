/*
 * Turns a message box into one line on standard error, then hands it to OnBox.
 */
#include "HeadlessHost.h"

#include "platform/Strings.h"

#include <cstdio>

int HeadlessHost::MessageBox(const char* text, const char* caption, unsigned /*flags*/)
{
    const std::string line = std::string(caption) + ": " + OneLine(text);
    // Taken before the hand-over: inside the function the current thread is the main one.
    const std::thread::id asking = std::this_thread::get_id();
    RunOnMainThread([&] {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        if (OnBox)
            OnBox(asking, line);
    });
    return IDOK;
}
