// The level meter's face: bar, clip light and time, left to right, in the
// display's colours.
#include "deskcue/recorder/recorder_meter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
// The bar spans this many decibels below full scale.
constexpr double kFloorDb = 48.0;
// The last decibels before full scale are drawn in the warning colour.
constexpr double kWarnDb = 6.0;
const QColor kBack(0, 0, 0);
const QColor kFrame(128, 64, 0);
const QColor kLow(0, 255, 0);
const QColor kHigh(255, 255, 0);
const QColor kClipOn(255, 0, 0);
const QColor kClipOff(64, 0, 0);
const QColor kText(255, 255, 0);

// Maps a linear peak to the lit share of the bar. Zero is caught first because it has no
// logarithm; a peak of 0.5 is about -6 dB and gives (48 - 6) / 48, some 0.875.
double Fraction(double peak) {
  if (peak <= 0) return 0;
  const double db = 20 * std::log10(peak);
  return std::clamp((db + kFloorDb) / kFloorDb, 0.0, 1.0);
}
}  // namespace

CRecorderMeter::CRecorderMeter(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("recorderMeter"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Qt then skips erasing the background, so paintEvent must cover the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  setAccessibleName(QStringLiteral("录音电平"));
}

QString CRecorderMeter::Elapsed(qint64 seconds) {
  return QStringLiteral("%1:%2")
      .arg(seconds / 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void CRecorderMeter::Show(double peak, bool clip, qint64 seconds) {
  // An unchanged reading costs no repaint.
  if (peak == m_peak && clip == m_clip && seconds == m_seconds) return;
  m_peak = peak;
  m_clip = clip;
  // Compared before m_seconds is overwritten, so the description is rebuilt only when the time
  // moves.
  if (seconds != m_seconds) setAccessibleDescription(Elapsed(seconds));
  m_seconds = seconds;
  update();
}

void CRecorderMeter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int w = width(), h = height();
  p.fillRect(rect(), kBack);
  QFont small = font();
  small.setPixelSize(std::max(6, h - 2));
  p.setFont(small);
  const QString time = Elapsed(m_seconds);
  // Measured on fixed digits, so the bar keeps its length while the time runs.
  const int textWidth = p.fontMetrics().horizontalAdvance(QStringLiteral("00:00")) + 4;
  const int light = std::max(2, h - 4);
  // The 10 is the 2-pixel margins left and right, 4 between bar and light, and 2 between light and
  // time.
  const QRect bar(2, 2, std::max(0, w - textWidth - light - 10), std::max(0, h - 4));
  p.setPen(kFrame);
  // A one-pixel outline reaches one past the rectangle's size, so this one lies just outside the
  // bar and the fills never cover it.
  p.drawRect(bar.adjusted(-1, -1, 0, 0));
  const int lit = int(std::lround(Fraction(m_peak) * bar.width()));
  // With a bar 160 wide this is 160 * 42 / 48 = 140.
  const int warnFrom = int(std::lround(bar.width() * (kFloorDb - kWarnDb) / kFloorDb));
  p.fillRect(QRect(bar.x(), bar.y(), std::min(lit, warnFrom), bar.height()), kLow);
  if (lit > warnFrom)
    p.fillRect(QRect(bar.x() + warnFrom, bar.y(), lit - warnFrom, bar.height()), kHigh);
  const QRect lamp(bar.x() + bar.width() + 4, (h - light) / 2, light, light);
  p.fillRect(lamp, m_clip ? kClipOn : kClipOff);
  p.setPen(kText);
  p.drawText(QRect(w - textWidth - 2, 0, textWidth, h), Qt::AlignRight | Qt::AlignVCenter, time);
}
