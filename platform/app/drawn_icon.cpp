#include "platform/app/drawn_icon.h"

#include <QIconEngine>
#include <QPainter>

namespace {

void PaintInto(IconPainter paint, QPainter& p, const QRectF& rect) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(rect.topLeft());
  p.scale(rect.width() / 48.0, rect.height() / 48.0);
  paint(p);
  p.restore();
}

class DrawnIconEngine : public QIconEngine {
 public:
  explicit DrawnIconEngine(IconPainter paint) : m_paint(paint) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    PaintInto(m_paint, *painter, rect);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    PaintInto(m_paint, p, QRectF(QPointF(0, 0), size));
    return pixmap;
  }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    return {QSize(16, 16), QSize(32, 32), QSize(48, 48)};
  }
  QIconEngine* clone() const override { return new DrawnIconEngine(m_paint); }
  QString key() const override { return QStringLiteral("DrawnIconEngine"); }

 private:
  IconPainter m_paint;
};

}  // namespace

QIcon DrawnIcon(IconPainter paint) { return QIcon(new DrawnIconEngine(paint)); }

QPixmap DrawnIconPixmap(IconPainter paint, int size) {
  return DrawnIconEngine(paint).pixmap(QSize(size, size), QIcon::Normal, QIcon::Off);
}
