// Images the widget style draws from, read ahead of the first paint.
#pragma once

#include <QString>

namespace cuekit {

// The Fusion style draws each group box frame from an image it loads by file
// name. A load by name tries every image-format plugin first (gif, ico,
// jpeg, and libjpeg behind it) and only then the built-in PNG reader: a few
// milliseconds and half a megabyte at every start, for a PNG. This reads the
// frame with the PNG reader alone and leaves it in the pixmap cache where a
// load by name finds it. Nothing happens under another style, or when the
// image is already cached.
void PrimeStyleImages();

// The pixmap-cache key under which a load of `path` by name is found.
QString PixmapCacheKeyForFile(const QString& path);

// The frame image PrimeStyleImages reads.
extern const char kGroupBoxFrameImage[];

}  // namespace cuekit
