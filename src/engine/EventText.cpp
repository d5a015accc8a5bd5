#include "engine/EventText.h"

namespace EventText {

QString JoinPressed(const QString& source, const QString& group, const QString& port, const QString& ifId)
{
    return QStringLiteral("Join pressed (%1, %2) port %3 on interface %4").arg(source, group, port, ifId);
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
