// The song list of the stand-in server: titles held in UTF-8 (logs, tests)
// and in code page 936 (the wire).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bellsim {

struct Song {
  std::string utf8;
  std::string ansi;  // code page 936, without a NUL
};

// A song list file bigger than this is refused.
inline constexpr size_t kMaxSongFileBytes = 16u << 20;

// A title in both forms; nullopt when the text is not UTF-8 or holds a
// character code page 936 cannot carry.
std::optional<Song> MakeSong(std::string_view utf8);

// The titles served when no song list file is given.
std::vector<std::string> BuiltInSongTitles();

// Parses the text of a song list file: UTF-8, one title per line, LF or
// CR LF; a leading byte-order mark and blank lines are skipped. Every title
// must be carried by code page 936. On failure `error` names the line.
std::optional<std::vector<std::string>> ParseSongList(std::string_view text, std::string& error);

// Reads and parses a song list file; `error` says why it could not.
std::optional<std::vector<std::string>> LoadSongList(const std::string& path, std::string& error);

// Converts titles; on failure `error` names the title that cannot be carried.
std::optional<std::vector<Song>> MakeSongs(const std::vector<std::string>& utf8,
                                           std::string& error);

}  // namespace bellsim
