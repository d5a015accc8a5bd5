#include "Display.h"

#include <QMessageLogContext>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

// Qt's platforms that draw on a display server: X11 (xcb) and Wayland.
bool needsDisplay(const std::string& platform)
{
    const std::string name = platform.substr(0, platform.find(':'));
    return name == "xcb" || name.rfind("wayland", 0) == 0;
}

bool isSet(const char* variable)
{
    const char* value = std::getenv(variable);
    return value && *value;
}

// One of Qt's messages as it came, with its own copies of the context's texts.
struct HeldMessage {
    QtMsgType Type;
    QByteArray File;
    int Line;
    QByteArray Function;
    QByteArray Category;
    QString Text;
};

std::mutex heldMutex;
std::vector<HeldMessage> held;
QtMessageHandler previousHandler = nullptr;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        // The platform plugin's first complaint names the cause (the display it
        // could not reach); Qt's last one only says it gives up.
        QString reason = text;
        {
            const std::lock_guard lock(heldMutex);
            const auto complaint = [](const HeldMessage& message, bool fromPlatform) {
                return (message.Type == QtWarningMsg || message.Type == QtCriticalMsg)
                    && (!fromPlatform || message.Category.startsWith("qt.qpa"));
            };
            for (const bool fromPlatform : {true, false}) {
                const auto found = std::find_if(held.begin(), held.end(),
                    [&](const HeldMessage& message) { return complaint(message, fromPlatform); });
                if (found != held.end()) {
                    reason = found->Text;
                    break;
                }
            }
        }
        reason = reason.section(QLatin1Char('\n'), 0, 0).trimmed();
        std::fprintf(stderr, "velmira: cannot open the window (%s); %s\n", qPrintable(reason), withoutDisplay);
        std::fflush(stderr);
        // Qt is half set up and would abort: end here, with nothing of it run down.
        std::_Exit(1);
    }
    const std::lock_guard lock(heldMutex);
    held.push_back({type, context.file, context.line, context.function, context.category, text});
}

} // namespace

std::string MissingDisplay(const CommandLine& line)
{
    std::string platforms = line.Platform;
    if (platforms.empty() && isSet("QT_QPA_PLATFORM"))
        platforms = std::getenv("QT_QPA_PLATFORM");
    // Qt tries each of a list "a;b" in turn; without one it takes xcb or wayland.
    std::istringstream list(platforms);
    for (std::string platform; std::getline(list, platform, ';');)
        if (!platform.empty() && !needsDisplay(platform))
            return {};
    if (line.DisplayGiven || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"))
        return {};
    return std::string("velmira: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set); ")
        + withoutDisplay;
}

DisplayOpening::DisplayOpening()
{
    previousHandler = qInstallMessageHandler(holdMessage);
}

DisplayOpening::~DisplayOpening()
{
    qInstallMessageHandler(previousHandler);
    std::vector<HeldMessage> messages;
    {
        const std::lock_guard lock(heldMutex);
        messages.swap(held);
    }
    const auto text = [](const QByteArray& bytes) { return bytes.isNull() ? nullptr : bytes.constData(); };
    for (const HeldMessage& message : messages) {
        const QMessageLogContext context(
            text(message.File), message.Line, text(message.Function), text(message.Category));
        previousHandler(message.Type, context, message.Text);
    }
}
