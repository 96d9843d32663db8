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
// entries of its resource (remote_ini::BuiltInCommonSettings) and the start
// values.
DeskSettings BuiltInDeskSettings();

// Reads `path` (code page 936 text) into `settings` with
// remote_ini::ReadCommonSettings (same rules for a missing file and for
// anything but a regular file); auto refresh and its period keep their
// values unless a line sets them. Values stay code page 936 bytes.
bool ReadDeskSettings(const std::string& path, DeskSettings& settings);
