/*
 * Reads song titles as UTF-8 and admits only those that code page 936 can carry. Loading a file
 * reads it whole, up to a size limit, and parses it into UTF-8 titles; a separate step pairs each
 * title with its encoded bytes. One bad title fails the whole list, with the reason left in the
 * caller's error string.
 */
#include "sim/song_list.h"

#include <fstream>

#include "platform/codepage/codepage.h"

namespace bellsim {

std::optional<Song> MakeSong(std::string_view utf8) {
  std::optional<std::string> ansi = codepage::Utf8ToAnsi(utf8);
  if (!ansi) return std::nullopt;
  return Song{std::string(utf8), std::move(*ansi)};
}

std::vector<std::string> BuiltInSongTitles() {
  return {"运动员进行曲", "茉莉花", "春节序曲", "让我们荡起双桨", "歌唱祖国"};
}

std::optional<std::vector<std::string>> ParseSongList(std::string_view text, std::string& error) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string> titles;
  size_t lineNumber = 0;
  while (!text.empty()) {
    // Blank lines are counted before they are skipped, so the number in an error matches the file.
    ++lineNumber;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed gives npos: substr took all the rest, and all of it is
    // removed, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    // The conversion is only a check here and its result is dropped. A NUL needs its own test
    // because the conversion lets it through.
    if (line.find('\0') != std::string_view::npos || !codepage::Utf8ToAnsi(line)) {
      error =
          "line " + std::to_string(lineNumber) + ": not UTF-8 text that code page 936 can carry";
      return std::nullopt;
    }
    titles.emplace_back(line);
  }
  return titles;
}

std::optional<std::vector<std::string>> LoadSongList(const std::string& path, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open song list " + path;
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  // The last, partly filled block makes read fail but leaves gcount above 0, so its bytes are
  // still appended.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(file.gcount()));
    if (text.size() > kMaxSongFileBytes) {
      error =
          "song list " + path + " is larger than " + std::to_string(kMaxSongFileBytes) + " bytes";
      return std::nullopt;
    }
  }
  if (file.bad()) {
    error = "cannot read song list " + path;
    return std::nullopt;
  }
  std::string lineError;
  auto titles = ParseSongList(text, lineError);
  if (!titles) error = "song list " + path + ", " + lineError;
  return titles;
}

std::optional<std::vector<Song>> MakeSongs(const std::vector<std::string>& utf8,
                                           std::string& error) {
  std::vector<Song> songs;
  songs.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    std::optional<Song> song = MakeSong(utf8[i]);
    // The index in the error counts from 0, like the current entry.
    if (!song || utf8[i].find('\0') != std::string::npos) {
      error = "song " + std::to_string(i) + " cannot be carried by code page 936";
      return std::nullopt;
    }
    songs.push_back(std::move(*song));
  }
  return songs;
}

}  // namespace bellsim
