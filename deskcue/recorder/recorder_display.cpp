#include "deskcue/recorder/recorder_display.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {
const QColor kLabelColor(255, 255, 0);
const QColor kTraceColor(0, 255, 0);
const QColor kFrameColor(128, 64, 0);

// A rectangle from its edges, right and bottom exclusive.
QRect Edges(int left, int top, int right, int bottom) {
  return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}
int Right(const QRect& r) { return r.x() + r.width(); }
int Bottom(const QRect& r) { return r.y() + r.height(); }

// One point a sample across the half, x advancing by width / n in single
// precision; y from the sample's height. The same walk finds the lowest and
// highest sample for the level meter, so the block is read once.
template <class Sample, class Height>
void DrawTrace(QPainter& dc, int n, const Sample* samples, const QRect& r, Height y, Sample* lo,
               Sample* hi) {
  if (n <= 0 || !samples) return;
  std::vector<QPoint> points;
  points.reserve(size_t(n));
  points.emplace_back(0, y(samples[0]));
  Sample low = samples[0], high = samples[0];
  const float step = float(Right(r) - r.x()) / float(n);
  float x = 0;
  for (int k = 1; k < n; ++k) {
    x = x + step;
    const Sample s = samples[k];
    points.emplace_back(int(x), y(s));
    low = std::min(low, s);
    high = std::max(high, s);
  }
  *lo = std::min(*lo, low);
  *hi = std::max(*hi, high);
  if (points.size() == 1)
    dc.drawPoint(points[0]);
  else
    dc.drawPolyline(points.data(), int(points.size()));
}
}  // namespace

QFont CRecorderDisplay::LabelFont(const QWidget* parent) {
  // "Impact", 10 points, where it is installed. Where it is not, the face
  // the dialog is drawn in, at that size. Asking for a face that is missing
  // has fontconfig sort every installed face for a stand-in, which took
  // about a twentieth of the program's start; and 左 and 右 are Han
  // characters, which Impact has none of: they come from the desktop's Han
  // face either way, the face the dialog is set in when it is that one.
  static const QString kLabelFace = QStringLiteral("Impact");
  if (QFontDatabase::families().contains(kLabelFace, Qt::CaseInsensitive))
    return QFont(kLabelFace, 10);
  return QFont((parent ? parent->font() : QApplication::font()).family(), 10);
}

void CRecorderDisplay::Place(const QRect& client, const QFont& labelFont) {
  m_rcClient = client;
  m_image = m_rcClient.isEmpty() ? QImage() : QImage(m_rcClient.size(), QImage::Format_RGB32);
  m_fontLabel = labelFont;
}

void CRecorderDisplay::CreatePens() {
  QPen trace(kTraceColor, 0, Qt::SolidLine);
  trace.setCosmetic(true);
  m_penTrace = trace;
  m_penFrame = QPen(kFrameColor, 2, Qt::SolidLine, Qt::FlatCap);
}

void CRecorderDisplay::SetBackColor(QRgb color) {
  m_crBack = color;
  m_brBack = QBrush(QColor(color));
  Erase();
}

void CRecorderDisplay::Erase() {
  if (m_image.isNull()) return;
  QPainter dc(&m_image);
  DrawBackground(dc);
}

QRect CRecorderDisplay::GetHalfRect(BOOL upper) const {
  const int w = m_rcClient.width(), h = m_rcClient.height();
  return upper ? Edges(0, 0, w, (h - 2) / 2) : Edges(0, (h + 2) / 2, w, h);
}

void CRecorderDisplay::DrawBackground(QPainter& dc) {
  const int w = m_rcClient.width(), h = m_rcClient.height();
  // Text leaves what lies under it.
  dc.setBackgroundMode(Qt::TransparentMode);
  DrawChannelPanel(dc, TRUE);
  DrawChannelPanel(dc, FALSE);
  // The midline runs in the band between the panels.
  if (m_penFrame) {
    const QPen old = dc.pen();
    dc.setPen(*m_penFrame);
    dc.drawLine(QPointF(0, h / 2), QPointF(w, h / 2));
    dc.setPen(old);
  }
  // The frame: one pixel on every edge of the client area.
  dc.fillRect(0, 0, w, 1, kFrameColor);
  dc.fillRect(0, 0, 1, h, kFrameColor);
  dc.fillRect(w - 1, 0, 1, h, kFrameColor);
  dc.fillRect(0, h - 1, w, 1, kFrameColor);
}

void CRecorderDisplay::DrawChannelPanel(QPainter& dc, BOOL upper) {
  if (!m_brBack) return;
  const QRect r = GetHalfRect(upper);
  dc.fillRect(r, *m_brBack);
  if (!m_fontLabel) return;
  const QFont oldFont = dc.font();
  const QPen oldPen = dc.pen();
  dc.setFont(*m_fontLabel);
  dc.setPen(kLabelColor);
  dc.drawText(r.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
              upper ? QStringLiteral("左") : QStringLiteral("右"));
  dc.setFont(oldFont);
  dc.setPen(oldPen);
}

BlockLevel CRecorderDisplay::DrawWave(WORD bitsPerSample, const uint8_t* left, const uint8_t* right,
                                      int channelBytes, bool upper, bool lower) {
  m_level = {};
  if (m_image.isNull()) return m_level;
  QPainter dc(&m_image);
  // The background wipes the previous trace.
  DrawBackground(dc);
  if (m_penTrace) {
    const QPen old = dc.pen();
    dc.setPen(*m_penTrace);
    if (bitsPerSample == 8) {
      if (upper) DrawTrace8(dc, channelBytes, left, TRUE);
      if (lower) DrawTrace8(dc, channelBytes, right, FALSE);
    } else {
      if (upper) DrawTrace16(dc, channelBytes / 2, reinterpret_cast<const int16_t*>(left), TRUE);
      if (lower) DrawTrace16(dc, channelBytes / 2, reinterpret_cast<const int16_t*>(right), FALSE);
    }
    dc.setPen(old);
  }
  return m_level;
}

// The level on the 16-bit scale (0 to 32768); full scale is either end of
// the sample's range.
void CRecorderDisplay::DrawTrace16(QPainter& dc, int n, const int16_t* samples, BOOL upper) {
  const QRect r = GetHalfRect(upper);
  const int mid = (r.y() + Bottom(r)) / 2, h = Bottom(r) - r.y();
  int16_t lo = INT16_MAX, hi = INT16_MIN;
  DrawTrace(
      dc, n, samples, r, [mid, h](int16_t s) { return mid + (int(s) * h) / 65535; }, &lo, &hi);
  if (n <= 0 || !samples) return;
  m_level.peak = std::max({m_level.peak, -int(lo), int(hi)});
  m_level.clip = m_level.clip || lo == INT16_MIN || hi == INT16_MAX;
}

void CRecorderDisplay::DrawTrace8(QPainter& dc, int n, const uint8_t* samples, BOOL upper) {
  const QRect r = GetHalfRect(upper);
  const int top = r.y(), h = Bottom(r) - r.y();
  uint8_t lo = UINT8_MAX, hi = 0;
  DrawTrace(
      dc, n, samples, r, [top, h](uint8_t s) { return top + (int(s) * h) / 255; }, &lo, &hi);
  if (n <= 0 || !samples) return;
  m_level.peak = std::max({m_level.peak, (128 - int(lo)) * 256, (int(hi) - 128) * 256});
  m_level.clip = m_level.clip || lo == 0 || hi == UINT8_MAX;
}
