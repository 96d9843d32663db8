#include "platform/app/bell_glyph.h"

#include <QPainter>
#include <QPainterPath>

void DrawSmallBell(QPainter& p, QPointF top) {
  p.save();
  p.translate(top);
  QPainterPath bell;
  bell.moveTo(0, 0);
  bell.cubicTo(-4, 0, -5, 4, -5, 8);
  bell.cubicTo(-5, 11, -6, 13, -7.5, 14);
  bell.lineTo(7.5, 14);
  bell.cubicTo(6, 13, 5, 11, 5, 8);
  bell.cubicTo(5, 4, 4, 0, 0, 0);
  QLinearGradient gold(-6, 0, 6, 14);
  gold.setColorAt(0, QColor(255, 224, 102));
  gold.setColorAt(1, QColor(214, 150, 20));
  p.setPen(QPen(QColor(130, 80, 0), 1));
  p.setBrush(gold);
  p.drawPath(bell);
  p.setBrush(QColor(130, 80, 0));
  p.drawEllipse(QPointF(0, 16), 1.6, 1.6);
  p.restore();
}
