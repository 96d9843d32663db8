/*
 * Keeps icons and bitmaps in two separate process-wide tables, so one id may stand in both, and
 * registering an id again replaces its entry.
 */
#include "platform/ui/resources.h"

#include <map>

namespace {
std::map<int, QIcon>& Icons() {
  static std::map<int, QIcon> table;
  return table;
}
std::map<int, QPixmap>& Bitmaps() {
  static std::map<int, QPixmap> table;
  return table;
}
}  // namespace

void RegisterIconResource(int id, const QIcon& icon) { Icons()[id] = icon; }

QIcon LoadIconResource(int id) {
  // A lookup with [] would add an empty entry for an unknown id.
  auto it = Icons().find(id);
  return it == Icons().end() ? QIcon() : it->second;
}

void RegisterBitmapResource(int id, const QPixmap& bitmap) { Bitmaps()[id] = bitmap; }

QPixmap LoadBitmapResource(int id) {
  auto it = Bitmaps().find(id);
  return it == Bitmaps().end() ? QPixmap() : it->second;
}
