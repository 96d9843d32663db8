#include "handcue/hand_icon.h"

#include <QPainter>

#include "platform/app/bell_glyph.h"
#include "platform/app/drawn_icon.h"

namespace {

// The icon on its 48 x 48 grid.
void PaintHandIcon(QPainter& p) {
  // The handheld: a dark body with a light screen.
  p.setPen(QPen(QColor(40, 40, 48), 1.6));
  p.setBrush(QColor(70, 74, 86));
  p.drawRoundedRect(QRectF(11, 3, 26, 42), 4, 4);
  p.setBrush(QColor(225, 240, 255));
  p.drawRect(QRectF(14, 7, 20, 25));
  p.setBrush(QColor(150, 155, 170));
  p.drawEllipse(QPointF(24, 39), 3, 3);

  DrawSmallBell(p, QPointF(24, 11));  // on the screen
}

}  // namespace

QPixmap DrawHandIcon(int size) { return DrawnIconPixmap(&PaintHandIcon, size); }

QIcon HandIcon() { return DrawnIcon(&PaintHandIcon); }
