#include "ui/RatePlot.h"

#include "engine/ChannelStatus.h"
#include "ui/AccessibleRoles.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

QString rateText(double rate)
{
    return QString::fromStdString(RateText(rate));
}

// WCAG's relative luminance and contrast ratio, 1 (none) to 21.
double luminance(const QColor& colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast(const QColor& one, const QColor& other)
{
    const auto [darker, lighter] = std::minmax({luminance(one), luminance(other)});
    return (lighter + 0.05) / (darker + 0.05);
}

} // namespace

RatePlot::RatePlot(const QString& name, QWidget* parent)
    : QWidget(parent)
{
    UseAccessibleRoles();
    // It paints every pixel, so the table beneath is not drawn again with it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(name);
    setAccessibleDescription(RateSummary({}));
    setMinimumSize(60, 20);
}

void RatePlot::SetPoints(const std::deque<double>& points, int capacity)
{
    if (points == points_ && std::max(capacity, 2) == capacity_)
        return;
    const bool wasFlat = peak_ <= 0;
    points_ = points;
    capacity_ = std::max(capacity, 2);
    peak_ = points_.empty() ? 0 : *std::max_element(points_.begin(), points_.end());
    setAccessibleDescription(RateSummary(points_));
    // A quiet channel's history gains a zero every second, which draws the same
    // empty plot: drawn again only when the line moved.
    if (!(wasFlat && peak_ <= 0))
        update();
}

void RatePlot::SetLosses(const std::deque<bool>& losses)
{
    if (losses == losses_)
        return;
    const auto marked = [](const std::deque<bool>& seconds) {
        return std::find(seconds.begin(), seconds.end(), true) != seconds.end();
    };
    // Seconds without loss draw nothing: a history that gains one draws no mark.
    const bool redraw = marked(losses_) || marked(losses);
    losses_ = losses;
    if (redraw)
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
    const QRectF labelArea(3, 1, width() - 6, painter.fontMetrics().height());
    // A panel of the palette's base colour: the cell beneath may be selected.
    const QColor base = palette().color(QPalette::Base);
    painter.fillRect(rect(), base);
    const QRectF area = QRectF(rect()).adjusted(2, labelArea.height(), -2, -3);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    // The newest point sits at the right edge, so the time axis does not move
    // while the history fills.
    const double step = area.width() / (capacity_ - 1);
    const double firstX = area.right() - step * static_cast<double>(points_.size() - 1);
    painter.setRenderHint(QPainter::Antialiasing);
    drawLosses(painter, area, firstX, step);
    if (points_.empty() || peak_ <= 0)
        return;

    QPainterPath path;
    for (size_t i = 0; i < points_.size(); ++i) {
        const QPointF point(firstX + step * static_cast<double>(i), area.bottom() - area.height() * points_[i] / peak_);
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    // The accent colour where it stands out from the panel, else the text's.
    const QColor accent = palette().color(QPalette::Highlight);
    painter.setPen(QPen(contrast(accent, base) >= 3 ? accent : palette().color(QPalette::Text), 1.5));
    painter.drawPath(path);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(labelArea, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("peak %1/s").arg(rateText(peak_)));
}

void RatePlot::drawLosses(QPainter& painter, const QRectF& area, double firstX, double step) const
{
    const size_t count = std::min(losses_.size(), points_.size());
    // The marks' red brush would otherwise fill the rate line's path after them.
    painter.save();
    painter.setPen(QPen(palette().color(QPalette::Text), 0.8));
    painter.setBrush(QColor(0xd9, 0x30, 0x25));
    for (size_t i = 0; i < count; ++i) {
        if (!losses_[i])
            continue;
        const double x = firstX + step * static_cast<double>(i);
        const QPointF corners[] = {{x, area.bottom() - 7}, {x - 4, area.bottom() + 1}, {x + 4, area.bottom() + 1}};
        painter.drawPolygon(corners, 3);
    }
    painter.restore();
}

QString RateSummary(const std::deque<double>& points)
{
    if (points.empty())
        return QStringLiteral("no datagrams yet");
    const auto [lowest, highest] = std::minmax_element(points.begin(), points.end());
    return QStringLiteral("%1/s now; over the last %2 s lowest %3/s, highest %4/s")
        .arg(rateText(points.back()), QString::number(points.size()), rateText(*lowest), rateText(*highest));
}
