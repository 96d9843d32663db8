#include "settings/desk_settings.h"

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace remote_ini;

DeskSettings BuiltInDeskSettings() {
  DeskSettings s;
  s.serverAddresses = {"127.0.0.1"};
  s.serverAddress = "127.0.0.1";
  for (int i = 1; i <= 5; ++i) {
    s.commonTracks.push_back(std::string(kCommonTrack) + std::to_string(i));
    s.listTracks.push_back(std::string(kListTrack) + std::to_string(i));
  }
  return s;
}

bool ReadDeskSettings(const std::string& path, DeskSettings& settings) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return false;

  settings.serverAddresses.clear();
  settings.serverAddress.clear();
  settings.commonTracks.clear();
  settings.listTracks.clear();

  std::string line;
  while (ReadLine(file.get(), line)) {
    if (ApplyCommonKey(line, settings)) continue;
    if (auto at = MatchKey(kAutoRefresh, line)) {
      if (std::string_view(line).substr(*at) == kOn) settings.autoRefresh = true;
    } else if (auto at = MatchKey(kRefreshTime, line)) {
      settings.refreshInterval = std::clamp(AtoI(std::string_view(line).substr(*at)), 1000, 10000);
    }
  }
  return true;
}
