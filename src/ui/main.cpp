#include "CommandLine.h"
#include "Display.h"
#include "Main_Form.h"

#include "platform/Application.h"
#include "platform/Strings.h"

#include <cstdio>
#include <memory>

namespace {

// Help, version and a wrong option are answered before Qt starts, so they need
// no display. Returns the exit status.
int Answer(const CommandLine& line)
{
    switch (line.Asked) {
    case CommandLine::Request::Help:
        std::fputs(Usage().c_str(), stdout);
        return 0;
    case CommandLine::Request::Version:
        std::puts("velmira " VELMIRA_VERSION);
        return 0;
    default:
        std::fprintf(stderr, "velmira: %s (see velmira --help)\n", line.Problem.c_str());
        return 2;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine line = ReadCommandLine(argc, argv);
    if (line.Asked != CommandLine::Request::Run)
        return Answer(line);
    if (const std::string missing = MissingDisplay(line); !missing.empty()) {
        std::fprintf(stderr, "%s\n", missing.c_str());
        return 1;
    }
    std::unique_ptr<TApplication> application;
    {
        const DisplayOpening opening;
        application = std::make_unique<TApplication>(argc, argv);
    }
    try {
        try {
            Application->Initialize();
            Application->CreateForm(MainForm);
            Application->Run();
        } catch (const Exception&) {
            throw;
        } catch (...) {
            throw Exception("");
        }
    } catch (const Exception& exception) {
        Application->ShowException(exception);
    }
    return 0;
}
