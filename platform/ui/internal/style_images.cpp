/*
 * Puts the group box frame into QPixmapCache under the key that a QPixmap load by file name looks
 * up, so that load takes the picture without decoding it. The key is rebuilt here and must match
 * Qt's own spelling character for character. A mismatch costs only the saving, since the load then
 * decodes the file as usual.
 */
#include "platform/ui/internal/style_images.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <cstdint>

namespace cuekit {

const char kGroupBoxFrameImage[] = ":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png";

namespace {

// A value's bytes as QPixmap's cache key spells them: each byte low nibble
// first, in memory order.
template <typename T>
void AppendHex(QString& key, T value) {
  // On a little-endian machine the 32-bit value 0x12 lies in memory as 12 00 00 00 and is spelled
  // "21000000".
  static const char digits[] = "0123456789abcdef";
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  for (size_t i = 0; i < sizeof value; ++i) {
    key += QLatin1Char(digits[bytes[i] & 0xf]);
    key += QLatin1Char(digits[bytes[i] >> 4]);
  }
}

}  // namespace

QString PixmapCacheKeyForFile(const QString& path) {
  const QFileInfo info(path);
  QString key = QStringLiteral("qt_pixmap") + info.absoluteFilePath();
  // The casts fix the key's length: 8 digits for the time, 16 for the size, 8 for the type.
  AppendHex(key, static_cast<uint32_t>(info.lastModified().toSecsSinceEpoch()));
  AppendHex(key, static_cast<uint64_t>(info.size()));
  AppendHex(key, static_cast<uint32_t>(0));  // a pixmap's pixel type, not a bitmap's
  return key;
}

void PrimeStyleImages() {
  if (!QApplication::instance() ||
      QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
    return;
  const QString path = QString::fromLatin1(kGroupBoxFrameImage);
  if (!QFileInfo::exists(path)) return;
  const QString key = PixmapCacheKeyForFile(path);
  QPixmap cached;
  if (QPixmapCache::find(key, &cached)) return;
  QImageReader reader(path, "png");
  reader.setAutoDetectImageFormat(false);
  const QImage image = reader.read();
  if (!image.isNull()) QPixmapCache::insert(key, QPixmap::fromImage(image));
}

}  // namespace cuekit
