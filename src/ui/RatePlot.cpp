#include "ui/RatePlot.h"

#include "engine/ChannelStatus.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

QString rateText(double rate)
{
    return QString::fromStdString(RateText(rate));
}

// Screen readers announce the plot as a chart rather than as an empty pane.
QAccessibleInterface* chartAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("RatePlot") && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Chart);
    return nullptr;
}

} // namespace

RatePlot::RatePlot(const QString& name, QWidget* parent)
    : QWidget(parent)
{
    static const bool factoryInstalled = (QAccessible::installFactory(chartAccessible), true);
    Q_UNUSED(factoryInstalled);
    setAccessibleName(name);
    setAccessibleDescription(QStringLiteral("no datagrams yet"));
    setMinimumSize(60, 20);
}

void RatePlot::SetPoints(const std::deque<double>& points, int capacity)
{
    // Drawn again only when the series moved on, about once a second.
    if (points == points_ && std::max(capacity, 2) == capacity_)
        return;
    points_ = points;
    capacity_ = std::max(capacity, 2);
    peak_ = points_.empty() ? 0 : *std::max_element(points_.begin(), points_.end());
    if (!points_.empty())
        setAccessibleDescription(QStringLiteral("%1/s now, peak %2/s over the last %3 s")
                                     .arg(rateText(points_.back()), rateText(peak_), QString::number(points_.size())));
    update();
}

QSize RatePlot::sizeHint() const
{
    return {160, 36};
}

void RatePlot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont small = font();
    small.setPointSizeF(font().pointSizeF() * 0.8);
    painter.setFont(small);
    // The peak's label sits above the plot, so the line never runs through it.
    const QRectF labelArea(1, 0, width() - 2, painter.fontMetrics().height());
    const QRectF area = QRectF(rect()).adjusted(1, labelArea.height(), -1, -2);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    if (points_.empty() || peak_ <= 0)
        return;

    // The newest point sits at the right edge, so the time axis does not move
    // while the history fills.
    const double step = area.width() / (capacity_ - 1);
    const double firstX = area.right() - step * static_cast<double>(points_.size() - 1);
    QPainterPath path;
    for (size_t i = 0; i < points_.size(); ++i) {
        const QPointF point(firstX + step * static_cast<double>(i), area.bottom() - area.height() * points_[i] / peak_);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
    painter.drawPath(path);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(labelArea, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("peak %1/s").arg(rateText(peak_)));
}
