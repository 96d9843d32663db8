// The Remote.ini line form: reading lines in text mode and in pieces of 499
// bytes, matching keys, and the number conversion.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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

// The desktop's two keys on top of the shared four.
TEST(DeskSettings, OwnKeysOnTopOfTheSharedOnes) {
  struct Case {
    const char* name;
    const char* fileUtf8;
    bool autoRefresh;
    int interval;
  } cases[] = {
      {"example", "服务器地址=127.0.0.1\n自动刷新=开\n刷新时间=3000\n", true, 3000},
      {"period raised to 1000", "刷新时间=500\n", false, 1000},
      {"period lowered to 10000", "刷新时间=20000\n", false, 10000},
      {"period without digits", "刷新时间=快\n", false, 1000},
      {"auto refresh other value", "自动刷新=关\n自动刷新=开启\n", false, 3000},
      {"auto refresh with trailing spaces", "自动刷新=开   \n", true, 3000},
      {"neither", "端口=2000\n", false, 3000},
  };
  const std::string path = testing::TempDir() + "desk_settings_Remote.ini";
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << Gbk(c.fileUtf8);
    DeskSettings s = BuiltInDeskSettings();
    EXPECT_TRUE(ReadDeskSettings(path, s)) << c.name;
    EXPECT_EQ(s.autoRefresh, c.autoRefresh) << c.name;
    EXPECT_EQ(s.refreshInterval, c.interval) << c.name;
  }
  std::filesystem::remove(path);
}

// 自动重连 is read by the shared reader, so both programs take it alike, and
// like 自动刷新: on only for the value "开"; off without the key.
TEST(CommonSettings, AutoReconnectReadLikeAutoRefresh) {
  struct Case {
    const char* name;
    const char* fileUtf8;
    bool autoReconnect;
  } cases[] = {
      {"on", "服务器地址=127.0.0.1\n自动重连=开\n", true},
      {"on with trailing spaces, CR LF", "自动重连=开   \r\n", true},
      {"any separator", "自动重连:开\n", true},
      {"other values", "自动重连=关\n自动重连=开启\n自动重连= 开\n", false},
      {"absent", "端口=2000\n自动刷新=开\n", false},
  };
  const std::string path = testing::TempDir() + "common_reconnect_Remote.ini";
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << Gbk(c.fileUtf8);
    CommonSettings common = BuiltInCommonSettings();
    std::vector<std::string> others;
    EXPECT_TRUE(ReadCommonSettings(path, common, [&](std::string& line) {
      others.push_back(line);
    })) << c.name;
    EXPECT_EQ(common.autoReconnect, c.autoReconnect) << c.name;
    for (const std::string& line : others)
      EXPECT_NE(line.rfind(std::string(kAutoReconnect), 0), 0u) << c.name << ": handed on";
    DeskSettings desk = BuiltInDeskSettings();
    EXPECT_TRUE(ReadDeskSettings(path, desk)) << c.name;
    EXPECT_EQ(desk.autoReconnect, c.autoReconnect) << c.name;
  }
  std::filesystem::remove(path);
}

// The shared reader hands every line without a shared key to its caller,
// who reads keys of its own or passes them over.
TEST(CommonSettings, OtherLinesGoToTheCaller) {
  const std::string path = testing::TempDir() + "common_settings_Remote.ini";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << Gbk("端口=1600\n自动刷新=开\n; note\n常用曲目=上课铃\n");
  CommonSettings s = BuiltInCommonSettings();
  std::vector<std::string> others;
  EXPECT_TRUE(ReadCommonSettings(path, s, [&](std::string& line) { others.push_back(line); }));
  EXPECT_EQ(others, (std::vector<std::string>{Gbk("自动刷新=开\n"), "; note\n"}));
  EXPECT_EQ(s.port, 1600);
  EXPECT_EQ(s.commonTracks, std::vector<std::string>{Gbk("上课铃")});
  EXPECT_TRUE(s.serverAddresses.empty()) << "a file that opens replaces the built-in lists";
  std::filesystem::remove(path);
}

// Only a regular file is read, and only its first 1 MiB. Anything else reads
// as a missing file (built-in lists kept), and nothing waits: a FIFO without
// a writer, a device that never ends.
TEST(CommonSettings, OnlyARegularFileIsReadAndOnlyItsFirstMebibyte) {
  const std::string dir = testing::TempDir() + "settings_kinds";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/folder.ini");
  ASSERT_EQ(mkfifo((dir + "/fifo.ini").c_str(), 0600), 0);
  const std::string port = Gbk("端口=");
  {
    // A key in the first mebibyte counts, one past it does not.
    std::string big = port + "1700\n";
    big.resize(kMaxFileBytes, ';');
    big += "\n" + port + "1800\n";
    std::ofstream(dir + "/big.ini", std::ios::binary) << big;
    std::ofstream(dir + "/plain.ini", std::ios::binary) << port + "1900\n";
    std::filesystem::create_symlink(dir + "/plain.ini", dir + "/link.ini");
  }
  struct Case {
    std::string path;
    bool read;
    int port;
  } cases[] = {
      {dir + "/none.ini", false, 1580}, {dir + "/folder.ini", false, 1580},
      {dir + "/fifo.ini", false, 1580}, {"/dev/zero", false, 1580},
      {"/dev/null", false, 1580},       {dir + "/big.ini", true, 1700},
      {dir + "/plain.ini", true, 1900}, {dir + "/link.ini", true, 1900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DeskSettings s = BuiltInDeskSettings();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadDeskSettings(c.path, s), c.read);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(s.port, c.port);
    if (!c.read) {
      EXPECT_EQ(s.serverAddresses, BuiltInDeskSettings().serverAddresses);
      EXPECT_EQ(s.commonTracks, BuiltInDeskSettings().commonTracks);
      EXPECT_EQ(s.listTracks, BuiltInDeskSettings().listTracks);
    }
  }
  std::filesystem::remove_all(dir);
}
