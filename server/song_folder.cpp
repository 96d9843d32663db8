/*
 * Keeps a list of the music folder's playable files in memory, each with its path and the name
 * sent to remotes. Refresh rescans only when needed and then replaces the whole list, so
 * references to its songs must not be held across a call.
 */
#include "server/song_folder.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "platform/codepage/codepage.h"
#include "server/protocol_log.h"

namespace cuebell {

bool IsPlayableName(const std::string& name) {
  static constexpr std::array<std::string_view, 9> kExtensions = {
      ".mp3", ".wav", ".ogg", ".oga", ".flac", ".opus", ".m4a", ".aac", ".wma"};
  // The last dot counts: "a.b.MP3" gives ".mp3", while a file named just ".mp3" is refused.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

std::string NameForRemotes(const std::string& utf8, size_t maxBytes) {
  std::string ansi;
  if (auto whole = codepage::Utf8ToAnsi(utf8)) {
    ansi = std::move(*whole);
  } else {
    // Character by character: what the code page lacks becomes '?'.
    for (size_t i = 0; i < utf8.size();) {
      const auto lead = static_cast<unsigned char>(utf8[i]);
      // The lead byte tells the UTF-8 length: 0xE9 starts three bytes. A stray continuation byte
      // is taken alone, so the loop still advances.
      size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      n = std::min(n, utf8.size() - i);
      auto one = codepage::Utf8ToAnsi(std::string_view(utf8).substr(i, n));
      ansi += one && !one->empty() ? *one : "?";
      i += n;
    }
  }
  ansi.resize(codepage::AnsiPrefixLength(ansi, maxBytes));
  return ansi;
}

bool CSongFolder::Refresh() {
  struct stat info {};
  if (stat(m_folder.c_str(), &info) != 0) {
    const bool changed = !m_songs.empty();
    m_songs.clear();
    // Forces a full read once the folder is back, even if its modification time is the same as
    // before.
    m_read = false;
    return changed;
  }
  if (m_read && info.st_mtim.tv_sec == m_seen.tv_sec && info.st_mtim.tv_nsec == m_seen.tv_nsec)
    return false;
  // This time was taken before the scan, so a file added meanwhile normally makes the next call
  // read again.
  m_seen = info.st_mtim;
  m_read = true;
  std::vector<std::string> names;
  if (DIR* dir = opendir(m_folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name.empty() || name[0] == '.' || !IsPlayableName(name)) continue;
      struct stat file {};
      const std::string path = m_folder + "/" + name;
      // stat follows symbolic links, so a link to a regular file is listed, but a directory named
      // "x.mp3" is not.
      if (stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) continue;
      names.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order. Sorting by bytes, before the cut below, puts "Zoo.mp3" ahead of
  // "apple.mp3".
  std::sort(names.begin(), names.end());
  if (names.size() > kMaxSongs) {
    LogLine("music folder " + m_folder + ": " + std::to_string(names.size()) +
            " files, only the first " + std::to_string(kMaxSongs) + " are listed");
    names.resize(kMaxSongs);
  }
  std::vector<Song> songs;
  songs.reserve(names.size());
  for (const std::string& name : names)
    songs.push_back({m_folder + "/" + name, NameForRemotes(name)});
  m_songs = std::move(songs);
  return true;
}

}  // namespace cuebell
