#include "cueplan/plan_icon.h"

#include <QPainter>

#include "platform/app/bell_glyph.h"
#include "platform/app/drawn_icon.h"

namespace {

// The icon on its 48 x 48 grid.
void PaintPlanIcon(QPainter& p) {
  // The sheet, with a header row and the rows of the day's items.
  p.setPen(QPen(QColor(60, 66, 80), 1.6));
  p.setBrush(QColor(250, 250, 246));
  p.drawRoundedRect(QRectF(5, 6, 38, 37), 3, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(70, 110, 170));
  p.drawRect(QRectF(6, 7, 36, 7));
  p.setPen(QPen(QColor(150, 160, 180), 1.2));
  for (double y : {20.0, 26.0, 32.0, 38.0}) p.drawLine(QPointF(9, y), QPointF(26, y));
  p.drawLine(QPointF(15, 16), QPointF(15, 40));

  DrawSmallBell(p, QPointF(35, 18));  // over the sheet's corner
}

}  // namespace

QPixmap DrawPlanIcon(int size) { return DrawnIconPixmap(&PaintPlanIcon, size); }

QIcon PlanIcon() { return DrawnIcon(&PaintPlanIcon); }
