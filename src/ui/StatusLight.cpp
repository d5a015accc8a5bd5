#include "StatusLight.h"

#include <QPainter>

StatusLight::StatusLight(const QString& rowName, QWidget* parent)
    : QWidget(parent)
{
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
    if (sentence != accessibleDescription()) {
        setAccessibleDescription(sentence);
        setToolTip(PlainToolTip(sentence));
    }
    if (colour != colour_) {
        colour_ = colour;
        update();
    }
}

void StatusLight::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour_.darker(140), 1));
    painter.setBrush(colour_);
    painter.drawEllipse(QRectF(1.5, 1.5, Diameter - 1, Diameter - 1));
}

QString PlainToolTip(const QString& text)
{
    return QStringLiteral("<qt>") + text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))
        + QStringLiteral("</qt>");
}
