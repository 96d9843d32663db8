// Song list files: UTF-8 titles that must go out in code page 936.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sim/song_list.h"

namespace {

using bellsim::LoadSongList;
using bellsim::ParseSongList;
using namespace std::string_literals;

// Checks how the text of a song list becomes titles, which texts are refused, and how titles turn
// into bytes for the wire. ParseSongList and LoadSongList give no list on refusal and put the
// reason in the caller's error string, where the tests look for a line number or the path.
TEST(SongList, ParsesOneTitleALine) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"plain", "晴天\n雨天\n", {"晴天", "雨天"}},
      {"no final line feed", "晴天\n雨天", {"晴天", "雨天"}},
      {"CR LF", "晴天\r\n雨天\r\n", {"晴天", "雨天"}},
      {"byte-order mark", "\xEF\xBB\xBF晴天\n", {"晴天"}},
      {"blank lines skipped", "\n晴天\n  \n\t\r\n雨天\n\n", {"晴天", "雨天"}},
      {"inner spaces kept", " a b \n", {" a b "}},
      {"empty file", "", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string error;
    auto titles = ParseSongList(k.text, error);
    ASSERT_TRUE(titles) << error;
    EXPECT_EQ(*titles, k.titles);
  }
}

TEST(SongList, RefusesWhatCodePage936CannotCarryNamingTheLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* line;
  };
  const Case cases[] = {
      {"emoji", "a\n\nb😀\n", "line 3"},
      {"not UTF-8", "\xC7\xE7\xCC\xEC\n", "line 1"},  // code page 936 bytes given as the file
      {"NUL", "a\nb\0c\n"s, "line 2"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string error;
    EXPECT_FALSE(ParseSongList(k.text, error));
    EXPECT_NE(error.find(k.line), std::string::npos) << error;
  }
}

TEST(SongList, LoadsAFileAndSaysWhyNot) {
  // The process id in the name keeps test processes running side by side off each other's file.
  auto path = std::filesystem::temp_directory_path() /
              ("bellsim-songs-" + std::to_string(getpid()) + ".txt");
  std::ofstream(path, std::ios::binary) << "校歌\r\n运动员进行曲\r\n";
  std::string error;
  auto titles = LoadSongList(path.string(), error);
  ASSERT_TRUE(titles) << error;
  EXPECT_EQ(*titles, (std::vector<std::string>{"校歌", "运动员进行曲"}));

  std::ofstream(path, std::ios::binary) << "a\n😀\n";
  EXPECT_FALSE(LoadSongList(path.string(), error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  std::filesystem::remove(path);

  // The file has just been removed, so the same path must now fail, with the path in the error.
  EXPECT_FALSE(LoadSongList(path.string(), error));
  EXPECT_NE(error.find(path.string()), std::string::npos) << error;
}

TEST(SongList, BuiltInTitlesGoOnTheWire) {
  std::string error;
  auto songs = bellsim::MakeSongs(bellsim::BuiltInSongTitles(), error);
  ASSERT_TRUE(songs) << error;
  ASSERT_FALSE(songs->empty());
  auto song = bellsim::MakeSong("校歌");
  ASSERT_TRUE(song);
  // Two bytes for each character in code page 936: D0 A3 is 校, B8 E8 is 歌.
  EXPECT_EQ(song->ansi, "\xD0\xA3\xB8\xE8");
}

}  // namespace
