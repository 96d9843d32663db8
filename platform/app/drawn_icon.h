// A program's icon drawn by code on a 48 x 48 grid: the icon paints the size
// asked for, when it is asked for, so making it costs nothing at start
// (three pixmaps drawn up front by each of its users were a visible part of
// a program's start). The window icons, the About box and the package's
// PNG files all draw through the same function.
#pragma once

#include <QIcon>
#include <QPixmap>

class QPainter;

// Paints the icon on `p`'s 48 x 48 grid (the caller has scaled and
// antialiased it).
using IconPainter = void (*)(QPainter& p);

// The icon at 16, 32 and 48 pixels, or any size asked for.
QIcon DrawnIcon(IconPainter paint);
// One size of it.
QPixmap DrawnIconPixmap(IconPainter paint, int size);
