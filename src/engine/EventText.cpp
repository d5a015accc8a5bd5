#include "engine/EventText.h"

#include "platform/Strings.h"

namespace {

// Typed text set apart as the boxes set it, so right-to-left text cannot turn
// the line's own brackets and words round.
QString isolated(const QString& typed)
{
    return QString::fromStdString(IsolatedUserText(typed.toStdString()));
}

} // namespace

namespace EventText {

QString JoinPressed(const QString& source, const QString& group, const QString& port, const QString& ifId)
{
    return QStringLiteral("Join pressed (%1, %2) port %3 on interface %4")
        .arg(isolated(source), isolated(group), isolated(port), isolated(ifId));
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
