/*
 * Reads the settings through the shared remote_ini reader, catching the server's own two keys in a
 * callback and converting values to UTF-8. Everything is gathered in a local object and moved to
 * the caller only after the file was found.
 */
#include "server/server_settings.h"

#include "platform/codepage/codepage.h"
#include "settings/remote_ini.h"

namespace cuebell {

namespace {

// Spelled as code page 936 bytes, so the key does not depend on the encoding of this source file.
constexpr std::string_view kDevice = "\xCA\xE4\xB3\xF6\xC9\xE8\xB1\xB8";  // 输出设备
constexpr std::string_view kMusicFolder = "\xD2\xF4\xC0\xD6\xCE\xC4\xBC\xFE\xBC\xD0";  // 音乐文件夹

std::vector<std::string> ToUtf8(const std::vector<std::string>& ansi) {
  std::vector<std::string> out;
  for (const std::string& a : ansi) {
    // Empty entries are dropped and later ones move up: "a", "", "b" gives two tracks.
    if (!a.empty()) out.push_back(codepage::AnsiToUtf8(a));
  }
  return out;
}

}  // namespace

bool ReadServerSettings(const std::string& path, ServerSettings& settings) {
  remote_ini::CommonSettings common;
  ServerSettings read;
  // A file in UTF-8 that names only these is still known as UTF-8.
  static constexpr std::string_view kOwnKeys[] = {kDevice, kMusicFolder};
  const remote_ini::OtherLine ownLine = [&](std::string& line) {
    // The match gives the offset where the value starts. A later line with the same key replaces
    // the earlier value.
    if (auto at = remote_ini::MatchKey(kDevice, line))
      read.device = codepage::AnsiToUtf8(line.substr(*at));
    else if (auto at2 = remote_ini::MatchKey(kMusicFolder, line))
      read.musicFolder = codepage::AnsiToUtf8(line.substr(*at2));
  };
  const bool found = remote_ini::ReadCommonSettings(path, common, ownLine, kOwnKeys);
  if (!found) return false;
  read.commonTracks = ToUtf8(common.commonTracks);
  read.listTracks = ToUtf8(common.listTracks);
  settings = std::move(read);
  return true;
}

}  // namespace cuebell
