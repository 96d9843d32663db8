// The desktop program's reading of Remote.ini: the four shared keys and its
// own two, auto refresh and its period.
#pragma once

#include <string>

#include "settings/remote_ini.h"

struct DeskSettings : remote_ini::CommonSettings {
  bool autoRefresh = false;
  int refreshInterval = 3000;  // milliseconds, kept within 1000..10000
};

// What the desktop dialog holds when there is no Remote.ini: the built-in
// entries of its resource ("127.0.0.1"; "常用曲目1".."常用曲目5";
// "列表曲目1".."列表曲目5") and the start values.
DeskSettings BuiltInDeskSettings();

// Reads `path` (code page 936 text) into `settings`. When the file cannot be
// opened, returns false and leaves `settings` as it was. Otherwise the lists
// and the address start empty, port/auto refresh/period keep their values
// unless a line sets them, and it returns true. Values stay code page 936 bytes.
bool ReadDeskSettings(const std::string& path, DeskSettings& settings);
