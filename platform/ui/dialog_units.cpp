// Dialog units and the dialog font: how a template's sizes become pixels,
// as Windows maps them.
#include <QFontDatabase>
#include <QFontMetrics>
#include <algorithm>

#include "platform/ui/dialog.h"

namespace {

// The CJK font the set-up installs, standing in for faces Linux lacks.
const char kFallbackFace[] = "WenQuanYi Micro Hei";

// Scales in 64 bits so the product cannot overflow, and rounds halves away from zero: 5 units at
// base 7 give (35 + 2) / 4 = 9, and -5 give (-35 - 2) / 4 = -9. A zero denominator returns -1.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long p = static_cast<long long>(number) * numerator;
  long long half = denominator / 2;
  long long r =
      ((p < 0) != (denominator < 0)) ? (p - half) / denominator : (p + half) / denominator;
  return static_cast<int>(r);
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  QFontMetrics fm(font);
  int width =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The average letter width, rounded: 52 letters measuring 364 pixels give 364 / 26 = 14, then 15
  // / 2 = 7.
  return {(width / 26 + 1) / 2, fm.height()};
}

QRect MapDialogRect(const QRect& du, DialogBaseUnits units) {
  return QRect(MulDiv(du.x(), units.x, 4), MulDiv(du.y(), units.y, 8),
               MulDiv(du.width(), units.x, 4), MulDiv(du.height(), units.y, 8));
}

QFont DialogFont(const QString& face, int pointSize) {
  if (pointSize <= 0) pointSize = 9;
  const QStringList families = QFontDatabase::families();
  QString family;
  // The asked face wins if installed, then the fallback; with neither, the application's default
  // font is used.
  if (!face.isEmpty() && families.contains(face, Qt::CaseInsensitive))
    family = face;
  else if (families.contains(QString::fromLatin1(kFallbackFace), Qt::CaseInsensitive))
    family = QString::fromLatin1(kFallbackFace);
  QFont font = family.isEmpty() ? QFont() : QFont(family);
  font.setPointSize(pointSize);
  return font;
}

QFont HandheldDialogFont(const QString& face, int pointSize) {
  QFont font = DialogFont(face, pointSize);
  // Points to pixels at 96 dpi, rounded: 9 points give 900 / 72 = 12. The font then shrinks until
  // its base width is at most 6, half the starting size, or its size reaches 6 pixels.
  const int pixels = (std::max(pointSize, 1) * 96 + 36) / 72;
  font.setPixelSize(pixels);
  for (int size = pixels; size > 6 && BaseUnitsOf(font).x > pixels / 2;) font.setPixelSize(--size);
  return font;
}
