#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

// Where a window's frame goes on a screen's free area: the whole frame inside it
// where it fits; where it does not, its top-left corner on the area, so the window's
// left edge (a row's start) and its title and menu are what shows.
QPoint PlaceInside(const QRect& area, const QRect& frame);

// The margins the window manager's frame adds around a window: its own once it is
// framed; before that, an estimate from the program's other framed windows, which
// the same window manager frames alike; none when no window has a frame.
QMargins FrameMargins(const QWidget& window);

// Moves a shown window by its frame to PlaceInside its screen's free area,
// centred there first when centre is set; and once more when the window manager
// has framed it, if its frame then differs from the estimate.
void KeepOnScreen(QWidget& window, bool centre);
