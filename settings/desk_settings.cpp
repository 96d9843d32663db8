/*
 * Adds the desktop's two keys to the shared settings reader, which calls the lambda for lines no
 * shared key matched.
 */
#include "settings/desk_settings.h"

#include <algorithm>

using namespace remote_ini;

DeskSettings BuiltInDeskSettings() {
  DeskSettings s;
  // Assigns the base part alone; the two desktop fields keep their in-class defaults.
  static_cast<CommonSettings&>(s) = BuiltInCommonSettings();
  return s;
}

bool ReadDeskSettings(const std::string& path, DeskSettings& settings) {
  return ReadCommonSettings(path, settings, [&settings](std::string& line) {
    if (auto at = MatchKey(kAutoRefresh, line)) {
      // Another value leaves the flag as it was.
      if (std::string_view(line).substr(*at) == kOn) settings.autoRefresh = true;
    } else if (auto at = MatchKey(kRefreshTime, line)) {
      // A value without digits reads as 0 and becomes 1000.
      settings.refreshInterval = std::clamp(AtoI(std::string_view(line).substr(*at)), 1000, 10000);
    }
  });
}
