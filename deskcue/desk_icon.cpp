#include "deskcue/desk_icon.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/app/drawn_icon.h"

namespace {

// The icon on its 48 x 48 grid.
void PaintDeskIcon(QPainter& p) {
  // The bell: a dome widening to a flared rim.
  QPainterPath bell;
  bell.moveTo(24, 8);
  bell.cubicTo(15, 8, 13, 16, 13, 24);
  bell.cubicTo(13, 30, 11, 33, 7, 36);
  bell.lineTo(7, 38);
  bell.lineTo(41, 38);
  bell.lineTo(41, 36);
  bell.cubicTo(37, 33, 35, 30, 35, 24);
  bell.cubicTo(35, 16, 33, 8, 24, 8);
  QLinearGradient gold(10, 8, 38, 38);
  gold.setColorAt(0, QColor(255, 224, 102));
  gold.setColorAt(1, QColor(214, 150, 20));
  p.setPen(QPen(QColor(130, 80, 0), 1.6));
  p.setBrush(gold);
  p.drawPath(bell);
  // The hanger on top and the clapper below.
  p.drawEllipse(QPointF(24, 6.5), 2.5, 2.5);
  p.setBrush(QColor(130, 80, 0));
  p.drawEllipse(QPointF(24, 41.5), 3.5, 3.5);

  // Sound waves on both sides.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(30, 110, 220), 2.4, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 2; ++i) {
    const double r = 6 + i * 5;
    p.drawArc(QRectF(41 - r, 22 - r, 2 * r, 2 * r), -40 * 16, 80 * 16);  // right
    p.drawArc(QRectF(7 - r, 22 - r, 2 * r, 2 * r), 140 * 16, 80 * 16);   // left
  }
}

}  // namespace

QPixmap DrawDeskIcon(int size) { return DrawnIconPixmap(&PaintDeskIcon, size); }

QIcon DeskIcon() { return DrawnIcon(&PaintDeskIcon); }
