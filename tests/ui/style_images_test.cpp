// The group box frame read ahead for the style: found where a load by name
// looks, and the same picture a load by name gives.
#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>

#include "platform/ui/internal/style_images.h"

namespace {

bool FusionStyle() {
  return QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

TEST(StyleImagesTest, ALoadByNameFindsWhatWasLeftUnderTheKey) {
  const QString path = QString::fromLatin1(cuekit::kGroupBoxFrameImage);
  QPixmapCache::clear();
  QPixmap marker(3, 5);
  marker.fill(Qt::red);
  ASSERT_TRUE(QPixmapCache::insert(cuekit::PixmapCacheKeyForFile(path), marker));
  const QPixmap loaded(path);
  EXPECT_EQ(loaded.size(), QSize(3, 5)) << "the style would read the file by name again";
  EXPECT_EQ(loaded.cacheKey(), marker.cacheKey());
  QPixmapCache::clear();
}

TEST(StyleImagesTest, ReadAheadFrameIsThePictureALoadByNameGives) {
  if (!FusionStyle()) GTEST_SKIP() << "the frame image belongs to the Fusion style";
  const QString path = QString::fromLatin1(cuekit::kGroupBoxFrameImage);
  QPixmapCache::clear();
  const QImage byName = QPixmap(path).toImage();
  ASSERT_FALSE(byName.isNull());

  QPixmapCache::clear();
  cuekit::PrimeStyleImages();
  QPixmap cached;
  ASSERT_TRUE(QPixmapCache::find(cuekit::PixmapCacheKeyForFile(path), &cached));
  const QPixmap loaded(path);
  EXPECT_EQ(loaded.cacheKey(), cached.cacheKey());
  EXPECT_EQ(loaded.toImage(), byName);

  // Read once: a second call leaves the cached picture as it is.
  cuekit::PrimeStyleImages();
  EXPECT_EQ(QPixmap(path).cacheKey(), cached.cacheKey());
  QPixmapCache::clear();
}

}  // namespace
