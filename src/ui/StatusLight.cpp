#include "StatusLight.h"

#include "ui/AccessibleRoles.h"

#include <QPainter>
#include <QPainterPath>

StatusLight::StatusLight(const QString& rowName, QWidget* parent)
    : QWidget(parent)
{
    UseAccessibleRoles();
    setFixedSize(Diameter + 2, Diameter + 2);
    setAccessibleName(rowName + QStringLiteral(" status"));
    Show(ChannelStatus{});
}

QColor StatusLight::ColourOf(ChannelState state)
{
    switch (state) {
    case ChannelState::Idle:
    case ChannelState::Joining:
        return QColor(0x9e, 0x9e, 0x9e);
    case ChannelState::Joined:
        return QColor(0xf2, 0xa9, 0x00);
    case ChannelState::Receiving:
        return QColor(0x2e, 0xa0, 0x43);
    case ChannelState::Lost:
    case ChannelState::Failed:
        return QColor(0xd9, 0x30, 0x25);
    }
    return QColor(0x9e, 0x9e, 0x9e);
}

void StatusLight::Show(const ChannelStatus& status)
{
    const QString sentence = QString::fromStdString(DescribeStatus(status));
    const QColor colour = ColourOf(status.State);
    const bool warns = status.State != ChannelState::Idle && SpeaksMldv1(status.Mld);
    const bool receiving = status.State == ChannelState::Receiving;
    const bool marksLoss = receiving && status.WithLoss;
    // As the state word says: loss wins.
    const bool marksErrors = receiving && status.WithErrors && !status.WithLoss;
    if (sentence != accessibleDescription()) {
        setAccessibleDescription(sentence);
        setToolTip(PlainToolTip(sentence));
    }
    if (colour != colour_ || warns != warns_ || marksLoss != marksLoss_ || marksErrors != marksErrors_) {
        colour_ = colour;
        warns_ = warns;
        marksLoss_ = marksLoss;
        marksErrors_ = marksErrors;
        update();
    }
}

void StatusLight::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour_.darker(140), 1));
    painter.setBrush(colour_);
    const QRectF disc(1.5, 1.5, Diameter - 1, Diameter - 1);
    QPainterPath light;
    light.addEllipse(disc);
    if (marksLoss_) {
        // A quarter cut away: a shape of its own, not only a colour.
        QPainterPath notch;
        notch.moveTo(disc.center());
        notch.arcTo(disc.adjusted(-1, -1, 1, 1), 0, 90);
        notch.closeSubpath();
        light = light.subtracted(notch);
    }
    painter.drawPath(light);
    if (warns_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x20, 0x20, 0x20));
        painter.drawRect(QRectF(1.5, Diameter / 2.0 - 0.5, Diameter - 1, 3));
    }
    if (marksErrors_) {
        // An upright slit through the middle, in the background's colour: a shape
        // of its own, unlike the notch, and crossing the MLDv1 bar rather than
        // hidden by it.
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().window());
        painter.drawRect(QRectF(disc.center().x() - 1, 0, 2, Diameter + 2));
    }
}

namespace {

// Breaks at spaces only, the last word of a line kept whole even when longer.
QStringList wrapped(const QString& line)
{
    constexpr qsizetype width = 72;
    QStringList lines;
    QString current;
    for (const QString& word : line.split(u' ')) {
        if (!current.isEmpty() && current.size() + 1 + word.size() > width) {
            lines.append(current);
            current.clear();
        }
        current += (current.isEmpty() ? QString() : QStringLiteral(" ")) + word;
    }
    lines.append(current);
    return lines;
}

} // namespace

QString PlainToolTip(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(u'\n'))
        for (const QString& part : wrapped(line))
            lines.append(part.toHtmlEscaped());
    // Qt would wrap rich text again at a width of its own choosing, inside words too.
    return QStringLiteral("<p style=\"white-space:pre\">") + lines.join(QStringLiteral("<br>"))
        + QStringLiteral("</p>");
}
