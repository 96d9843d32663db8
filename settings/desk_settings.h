// The desktop program's reading of Remote.ini: the four shared keys and its
// own two, auto refresh and its period.
#pragma once

#include <string>

#include "remote_ini.h"

struct DeskSettings : remote_ini::CommonSettings {
  bool autoRefresh = false;
  int refreshInterval = 3000;  // milliseconds, kept within 1000..10000
};

// Reads `path` (code page 936 text) into `settings`. When the file cannot be
// opened, returns false and leaves `settings` as it was. Otherwise the lists
// and the address start empty, port/auto refresh/period keep their values
// unless a line sets them, and it returns true. Values stay code page 936 bytes.
bool ReadDeskSettings(const std::string& path, DeskSettings& settings);
