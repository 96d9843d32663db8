/*
 * Reads the settings file on top of built-in defaults and converts both track lists from the ANSI
 * code page, keeping their order.
 */
#include "cueplan/plan_settings.h"

#include "platform/codepage/codepage.h"
#include "settings/remote_ini.h"

namespace {

QStringList Names(const std::vector<std::string>& ansi) {
  QStringList names;
  for (const std::string& name : ansi) names << QString::fromStdString(codepage::AnsiToUtf8(name));
  return names;
}

}  // namespace

PresetTracks LoadPresetTracks(const QString& path) {
  PresetTracks tracks;
  // Without a file the handheld shows its built-in names; offer the same.
  remote_ini::CommonSettings settings = remote_ini::BuiltInCommonSettings();
  // The result only sets `found`; both lists are taken from `settings` either way.
  tracks.found = remote_ini::ReadCommonSettings(path.toStdString(), settings);
  tracks.common = Names(settings.commonTracks);
  tracks.list = Names(settings.listTracks);
  return tracks;
}
