#include "handcue/hand_icon.h"

#include <QPainter>
#include <QPainterPath>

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

  // A bell on the screen.
  QPainterPath bell;
  bell.moveTo(24, 11);
  bell.cubicTo(20, 11, 19, 15, 19, 19);
  bell.cubicTo(19, 22, 18, 24, 16.5, 25);
  bell.lineTo(31.5, 25);
  bell.cubicTo(30, 24, 29, 22, 29, 19);
  bell.cubicTo(29, 15, 28, 11, 24, 11);
  QLinearGradient gold(18, 11, 30, 25);
  gold.setColorAt(0, QColor(255, 224, 102));
  gold.setColorAt(1, QColor(214, 150, 20));
  p.setPen(QPen(QColor(130, 80, 0), 1));
  p.setBrush(gold);
  p.drawPath(bell);
  p.setBrush(QColor(130, 80, 0));
  p.drawEllipse(QPointF(24, 27), 1.6, 1.6);
  return pixmap;
}

QIcon HandIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) icon.addPixmap(DrawHandIcon(size));
  return icon;
}
