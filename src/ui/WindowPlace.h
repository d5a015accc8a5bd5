#pragma once

#include <QRect>

class QWidget;

// Where a window's frame goes on a screen's free area: the whole frame inside it
// where it fits; where it does not, its top-left corner on the area, so the window's
// left edge (a row's start) and its title and menu are what shows.
QPoint PlaceInside(const QRect& area, const QRect& frame);

// Moves a shown window by its frame to PlaceInside its screen's free area,
// centred there first when centre is set.
void KeepOnScreen(QWidget& window, bool centre);
