#include "deskcue/desk_icon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

namespace {

// Draws the icon into `rect` of `p`.
void PaintDeskIcon(QPainter& p, const QRectF& rect) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(rect.topLeft());
  p.scale(rect.width() / 48.0, rect.height() / 48.0);  // drawn on a 48 x 48 grid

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
  p.restore();
}

// Paints the icon at the size asked for, when it is asked for: making the
// icon costs nothing at start (three pixmaps drawn up front, by each of the
// icon's users, were a visible part of the program's start).
class DeskIconEngine : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    PaintDeskIcon(*painter, rect);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
  }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    return {QSize(16, 16), QSize(32, 32), QSize(48, 48)};
  }
  QIconEngine* clone() const override { return new DeskIconEngine; }
  QString key() const override { return QStringLiteral("DeskIconEngine"); }
};

}  // namespace

QPixmap DrawDeskIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  PaintDeskIcon(p, QRectF(0, 0, size, size));
  return pixmap;
}

QIcon DeskIcon() { return QIcon(new DeskIconEngine); }
