// The song list: the music folder's playable files in name order, with
// their names as the remotes show them (code page 936, each within the
// remotes' 260-byte buffers).
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace cuebell {

// The remotes keep each entry in 260 bytes with its NUL.
inline constexpr size_t kMaxEntryBytes = 259;
// StatusQuery counts entries in 16 bits.
inline constexpr size_t kMaxSongs = 0xFFFF;

struct Song {
  std::string path;  // full path
  std::string ansi;  // the file's name in code page 936, cut to kMaxEntryBytes
};

// Whether the file name has the extension of a format the player plays.
bool IsPlayableName(const std::string& name);

// A file name (UTF-8, as the file system holds it) in code page 936; a
// character the code page lacks becomes '?'; cut to `maxBytes` without
// splitting a character.
std::string NameForRemotes(const std::string& utf8, size_t maxBytes = kMaxEntryBytes);

class CSongFolder {
 public:
  explicit CSongFolder(std::string folder) : m_folder(std::move(folder)) {}
  const std::string& Folder() const { return m_folder; }
  // Reads the folder again when it changed since the last look (its
  // modification time); true when the list changed.
  bool Refresh();
  const std::vector<Song>& Songs() const { return m_songs; }

 private:
  std::string m_folder;
  std::vector<Song> m_songs;
  struct timespec m_seen {};
  bool m_read = false;
};

}  // namespace cuebell
