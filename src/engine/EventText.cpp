#include "engine/EventText.h"

namespace EventText {

QString JoinPressed(const QString& source, const QString& group, const QString& port, const QString& ifId)
{
    return QStringLiteral("Join pressed (%1, %2) port %3 on interface %4").arg(source, group, port, ifId);
}

QString KernelHolds(std::chrono::steady_clock::duration sincePress)
{
    const double milliseconds = std::chrono::duration<double, std::milli>(sincePress).count();
    return QStringLiteral("kernel holds it after %1 ms").arg(milliseconds, 0, 'f', 1);
}

QString Box(const QString& caption, const QString& text)
{
    return caption + QStringLiteral(": ") + text;
}

QString LeavePressed()
{
    return QStringLiteral("Leave pressed");
}

QString Left()
{
    return QStringLiteral("left");
}

} // namespace EventText
