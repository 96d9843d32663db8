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
  remote_ini::CommonSettings settings;
  if (!remote_ini::ReadCommonSettings(path.toStdString(), settings)) return tracks;
  tracks.common = Names(settings.commonTracks);
  tracks.list = Names(settings.listTracks);
  tracks.found = true;
  return tracks;
}
