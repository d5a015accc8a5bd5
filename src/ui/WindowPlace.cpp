#include "ui/WindowPlace.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

int placeAlong(int start, int length, int areaStart, int areaLength)
{
    if (length >= areaLength)
        return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

} // namespace

QPoint PlaceInside(const QRect& area, const QRect& frame)
{
    return {placeAlong(frame.left(), frame.width(), area.left(), area.width()),
        placeAlong(frame.top(), frame.height(), area.top(), area.height())};
}

void KeepOnScreen(QWidget& window, bool centre)
{
    const QScreen* display = window.screen();
    if (!display)
        return;
    const QRect area = display->availableGeometry();
    QRect frame = window.frameGeometry();
    if (centre)
        frame.moveCenter(area.center());
    window.move(window.pos() + PlaceInside(area, frame) - window.frameGeometry().topLeft());
}
