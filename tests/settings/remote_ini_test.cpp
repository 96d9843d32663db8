// The Remote.ini line form: reading lines in text mode and in pieces of 499
// bytes, matching keys, and the number conversion.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage/codepage.h"
#include "settings/desk_settings.h"
#include "settings/remote_ini.h"

using namespace remote_ini;

namespace {

std::unique_ptr<std::FILE, int (*)(std::FILE*)> MemoryFile(const std::string& bytes) {
  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return {f, std::fclose};
}

std::vector<std::string> Lines(const std::string& bytes) {
  auto file = MemoryFile(bytes);
  std::vector<std::string> lines;
  std::string line;
  while (ReadLine(file.get(), line)) lines.push_back(line);
  return lines;
}

std::string Gbk(const char* utf8) { return *codepage::Utf8ToAnsi(utf8); }

}  // namespace

TEST(RemoteIniReadLine, TextModeAndPieces) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Lines("a\nb"), (V{"a\n", "b"}));
  EXPECT_EQ(Lines("a\r\nb\r\n"), (V{"a\n", "b\n"}));
  EXPECT_EQ(Lines("a\rb\n"), (V{"a\rb\n"})) << "a lone CR stays in the line";
  EXPECT_EQ(Lines("\n\n"), (V{"\n", "\n"}));
  EXPECT_EQ(Lines(""), V{});
  EXPECT_EQ(Lines(std::string("ab\0cd\n", 6)), (V{"ab"})) << "a NUL ends the line for its readers";

  // 600 bytes and a line end: 499 bytes, then the remaining 101 with the LF.
  auto pieces = Lines(std::string(600, 'x') + "\r\nnext\n");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], std::string(499, 'x'));
  EXPECT_EQ(pieces[1], std::string(101, 'x') + "\n");
  EXPECT_EQ(pieces[2], "next\n");
}

TEST(RemoteIniMatchKey, Cases) {
  struct Case {
    std::string key, line;
    bool matches;
    std::string value;
  } cases[] = {
      {"K", "K=v\n", true, "v"},
      {"K", "K:v  \n", true, "v"},       // any separator; trailing spaces go
      {"K", "K= v\t \n", true, " v\t"},  // leading space and tab stay
      {"K", "K", true, ""},              // the key alone
      {"K", "K=", true, ""},
      {"K", "K=   \n", true, ""},
      {"K", " K=v\n", false, ""},  // nothing may stand before the key
      {"K", "k=v\n", false, ""},
      {"", "K=v\n", false, ""},  // an empty key matches nothing
      {"KEY", "KE", false, ""},
      {"K", "KX=v\n", true, "=v"},  // key run together with text: X is the separator
  };
  for (auto c : cases) {
    std::string line = c.line;
    auto at = MatchKey(c.key, line);
    EXPECT_EQ(at.has_value(), c.matches) << c.line;
    if (at) {
      EXPECT_EQ(line.substr(*at), c.value) << c.line;
    } else {
      EXPECT_EQ(line, c.line) << "an unmatched line is left as it was";
    }
  }
}

TEST(RemoteIniAtoI, LikeTheCLibrary) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"1580", 1580},
               {" 1580", 1580},
               {"\t+42x", 42},
               {"-7", -7},
               {"= 1580", 0},
               {"abc", 0},
               {"", 0},
               {"99999999999", 2147483647},
               {"-99999999999", -2147483647 - 1}};
  for (auto c : cases) EXPECT_EQ(AtoI(c.text), c.value) << c.text;
}

TEST(RemoteIniCommonKeys, LongValueCutAt490) {
  // A list-track value of 600 letters gives an entry of its first 490; the
  // rest reads as a line without a key.
  auto file = MemoryFile(Gbk("列表曲目=") + std::string(600, 'a') + "\n");
  CommonSettings s;
  std::string line;
  int matched = 0;
  while (ReadLine(file.get(), line)) matched += ApplyCommonKey(line, s);
  EXPECT_EQ(matched, 1);
  ASSERT_EQ(s.listTracks.size(), 1u);
  EXPECT_EQ(s.listTracks[0], std::string(490, 'a'));
}

TEST(DeskSettings, MissingFileChangesNothing) {
  DeskSettings s = BuiltInDeskSettings();
  s.port = 2000;
  DeskSettings before = s;
  EXPECT_FALSE(ReadDeskSettings("/nonexistent/Remote.ini", s));
  EXPECT_EQ(s.serverAddresses, before.serverAddresses);
  EXPECT_EQ(s.commonTracks, before.commonTracks);
  EXPECT_EQ(s.port, 2000);
}
