/*
 * Wraps the widgets it knows by class name in accessible interfaces with a fixed role, through a
 * factory handed to Qt.
 */
#include "ui/AccessibleRoles.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

QAccessibleInterface* roleOf(const QString& className, QObject* object)
{
    if (!object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("MonitorWindow"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (className == QLatin1String("StatusLight"))
        return new QAccessibleWidget(widget, QAccessible::Graphic);
    if (className == QLatin1String("RatePlot"))
        return new QAccessibleWidget(widget, QAccessible::Chart);
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace

void UseAccessibleRoles()
{
    // A static's initialiser runs once, so later calls install nothing.
    static const bool installed = (QAccessible::installFactory(roleOf), true);
    Q_UNUSED(installed);
}
