// The server's settings file: the same line form and keys as the remotes'
// Remote.ini, so one file can describe both ends. The server reads the
// preset lists (常用曲目=, 列表曲目=: one sound file a line, in the order the
// remotes number them) and two keys of its own: 输出设备= (the sound output,
// as --device) and 音乐文件夹= (the folder of the song list).
#pragma once

#include <string>
#include <vector>

namespace cuebell {

struct ServerSettings {
  std::vector<std::string> commonTracks;  // UTF-8 paths as written
  std::vector<std::string> listTracks;
  std::string device;       // UTF-8; empty: not set
  std::string musicFolder;  // UTF-8; empty: not set
};

// Reads `path`; false when there is no such regular file (`settings` then
// unchanged).
bool ReadServerSettings(const std::string& path, ServerSettings& settings);

}  // namespace cuebell
