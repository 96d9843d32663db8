// The preset track names cueplan offers, from a Remote.ini like the
// handheld's: its "常用曲目" and "列表曲目" lines in file order; without
// a readable file, the handheld's built-in names.
#pragma once

#include <QString>
#include <QStringList>

struct PresetTracks {
  QStringList common;
  QStringList list;
  bool found = false;  // the settings file was read
};

PresetTracks LoadPresetTracks(const QString& path);
