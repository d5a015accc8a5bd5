#include "ui/WindowPlace.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

int placeAlong(int start, int length, int areaStart, int areaLength)
{
    if (length >= areaLength)
        return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

QMargins ownFrameMargins(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    return handle && window.isVisible() ? handle->frameMargins() : QMargins();
}

// Places the window by the frame it would have with the margins given.
void placeWithMargins(QWidget& window, bool centre, const QMargins& margins)
{
    const QScreen* display = window.screen();
    if (!display)
        return;
    const QRect area = display->availableGeometry();
    const QRect current = window.geometry().marginsAdded(margins);
    QRect frame = current;
    if (centre)
        frame.moveCenter(area.center());
    // Moved by as much as the frame must move: the window's position is its
    // frame's only once the window manager has framed it.
    window.move(window.pos() + PlaceInside(area, frame) - current.topLeft());
}

// Places the window again at its first exposure, by which time the window
// manager has framed it, unless its frame is what the placement assumed.
class PlaceWhenFramed : public QObject {
public:
    PlaceWhenFramed(QWidget& window, bool centre, const QMargins& assumed)
        : QObject(window.windowHandle())
        , window_(window)
        , centre_(centre)
        , assumed_(assumed)
    {
        window.windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            deleteLater();
            if (const QMargins framed = ownFrameMargins(window_); framed != assumed_)
                placeWithMargins(window_, centre_, framed);
        }
        return false;
    }

private:
    QWidget& window_;
    const bool centre_;
    const QMargins assumed_;
};

} // namespace

QPoint PlaceInside(const QRect& area, const QRect& frame)
{
    return {placeAlong(frame.left(), frame.width(), area.left(), area.width()),
        placeAlong(frame.top(), frame.height(), area.top(), area.height())};
}

QMargins FrameMargins(const QWidget& window)
{
    if (const QMargins own = ownFrameMargins(window); !own.isNull())
        return own;
    // The owner's frame first: the same kind of window, framed alike.
    if (const QWidget* owner = window.parentWidget())
        if (const QMargins margins = ownFrameMargins(*owner->window()); !margins.isNull())
            return margins;
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != &window)
            if (const QMargins margins = ownFrameMargins(*other); !margins.isNull())
                return margins;
    return {};
}

void KeepOnScreen(QWidget& window, bool centre)
{
    const QMargins margins = FrameMargins(window);
    placeWithMargins(window, centre, margins);
    if (window.windowHandle())
        new PlaceWhenFramed(window, centre, margins);
}
