#include "handcue/hand_icon.h"

#include <QPainter>

#include "platform/ui/bell_glyph.h"

QPixmap DrawHandIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 48.0, size / 48.0);  // drawn on a 48 x 48 grid

  // The handheld: a dark body with a light screen.
  p.setPen(QPen(QColor(40, 40, 48), 1.6));
  p.setBrush(QColor(70, 74, 86));
  p.drawRoundedRect(QRectF(11, 3, 26, 42), 4, 4);
  p.setBrush(QColor(225, 240, 255));
  p.drawRect(QRectF(14, 7, 20, 25));
  p.setBrush(QColor(150, 155, 170));
  p.drawEllipse(QPointF(24, 39), 3, 3);

  DrawSmallBell(p, QPointF(24, 11));  // on the screen
  return pixmap;
}

QIcon HandIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) icon.addPixmap(DrawHandIcon(size));
  return icon;
}
