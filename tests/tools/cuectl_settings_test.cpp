// `cuectl settings` prints the settings both programs share and the
// desktop's two as deskcue reads them, for a table of Remote.ini files in
// code page 936 (and in UTF-8, as a Linux editor saves them); where the
// file is found; the command line's options.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "link/link_limits.h"
#include "platform/codepage/codepage.h"
#include "tools/cuectl.h"

namespace {

struct Case {
  std::string name;
  std::string fileUtf8;  // converted to code page 936 unless `raw`
  std::string expected;
  bool raw = false;
  // The desktop's two lines that come before the last.
  std::string refresh = "auto-refresh=off\nrefresh-interval=3000\n";
  std::string reconnect = "auto-reconnect=off\n";  // the last line
  bool readAsUtf8 = false;
};

// In code page 936 the key and its equals sign take 4 * 2 + 1 = 9 bytes, and 9 + 490 = 499 fills
// the first piece exactly, so the second begins at the port key. Must be defined before kCases,
// which uses it during its own initialization.
const std::string kLetters(490, 'b');

// What is printed when the file cannot be opened.
const char* const kBuiltIn =
    "address=127.0.0.1\nport=1580\nserver=127.0.0.1\n"
    "common=常用曲目1\ncommon=常用曲目2\ncommon=常用曲目3\ncommon=常用曲目4\ncommon=常用曲目5\n"
    "list=列表曲目1\nlist=列表曲目2\nlist=列表曲目3\nlist=列表曲目4\nlist=列表曲目5\n";

// The port keeps its default, but there is no address, and without an address line no server= line
// either.
const char* const kEmpty = "address=\nport=1580\n";

const Case kCases[] = {
    {"example with the desktop's own keys, which cuectl passes over",
     "服务器地址=127.0.0.1\n端口=1580\n常用曲目=上课铃\n常用曲目=下课铃\n列表曲目=广播操\n"
     "自动刷新=开\n刷新时间=3000\n",
     "address=127.0.0.1\nport=1580\nserver=127.0.0.1\ncommon=上课铃\ncommon=下课铃\nlist=广播操\n",
     false, "auto-refresh=on\nrefresh-interval=3000\n"},
    {"empty file", "", kEmpty},
    {"crlf reads like lf", "服务器地址=10.0.0.1\r\n常用曲目=上课铃\r\n自动刷新=开\r\n",
     "address=10.0.0.1\nport=1580\nserver=10.0.0.1\ncommon=上课铃\n", false,
     "auto-refresh=on\nrefresh-interval=3000\n"},
    // The period is kept within 1000..10000 ms; only "开" turns auto refresh on.
    {"refresh period below the range", "自动刷新=关\n刷新时间=200\n", kEmpty, false,
     "auto-refresh=off\nrefresh-interval=1000\n"},
    {"refresh period above the range, last line wins", "刷新时间=5000\n刷新时间=60000\n", kEmpty,
     false, "auto-refresh=off\nrefresh-interval=10000\n"},
    {"refresh period inside the range", "自动刷新=开\n刷新时间=4500\n", kEmpty, false,
     "auto-refresh=on\nrefresh-interval=4500\n"},
    {"port 0 and letters ignored, last valid wins",
     "端口=1600\n端口=0\n端口=abc\n端口=-5\n端口=2000\n", "address=\nport=2000\n"},
    {"space before equals is the separator", "端口=2000\n端口 =1580\n", "address=\nport=2000\n"},
    {"space after equals is skipped by the number", "端口= 1581\n", "address=\nport=1581\n"},
    {"colon separator", "端口:1582\n", "address=\nport=1582\n"},
    {"first address empty", "服务器地址=\n服务器地址=bell.school.example\n",
     "address=bell.school.example\nport=1580\nserver=\nserver=bell.school.example\n"},
    {"leading space, comments, unknown keys", " 端口=2000\n; 端口=2001\n[Remote]\n音量=5\n",
     kEmpty},
    {"trailing spaces go, tabs and leading spaces stay", "常用曲目= 上课铃\t  \n",
     "address=\nport=1580\ncommon= 上课铃\t\n"},
    {"key alone gives an empty entry", "列表曲目\n端口\n", "address=\nport=1580\nlist=\n"},
    // A line of 600 bytes is two lines: 499 bytes, then the rest, which here
    // happens to begin with a key.
    {"long line read in two pieces", "列表曲目=" + kLetters + "端口=2222\n",
     "address=\nport=2222\nlist=" + kLetters + "\n"},
    {"reconnect on only with 开", "自动重连=开\n", kEmpty, false,
     "auto-refresh=off\nrefresh-interval=3000\n", "auto-reconnect=on\n"},
    // A Linux editor saves UTF-8: with a byte order mark, or valid UTF-8
    // that names a key, it is read as UTF-8 (and said so on stderr).
    {"UTF-8 naming its keys", "服务器地址=10.0.0.9\n端口=2000\n常用曲目=眼保健操\n",
     "address=10.0.0.9\nport=2000\nserver=10.0.0.9\ncommon=眼保健操\n", true,
     "auto-refresh=off\nrefresh-interval=3000\n", "auto-reconnect=off\n", true},
    {"UTF-8 with a byte order mark", "\xEF\xBB\xBF服务器地址=10.0.0.8\r\n自动重连=开\r\n",
     "address=10.0.0.8\nport=1580\nserver=10.0.0.8\n", true,
     "auto-refresh=off\nrefresh-interval=3000\n", "auto-reconnect=on\n", true},
    {"UTF-8 with a character GBK lacks", "\xEF\xBB\xBF常用曲目=上课铃🔔\n",
     "address=\nport=1580\ncommon=上课铃?\n", true, "auto-refresh=off\nrefresh-interval=3000\n",
     "auto-reconnect=off\n", true},
    {"ASCII alone stays as it is", "; Remote.ini\n", kEmpty, true,
     "auto-refresh=off\nrefresh-interval=3000\n", "auto-reconnect=off\n", false},
};

std::string RunSettings(const std::string& ini, std::string* errText = nullptr) {
  std::ostringstream out, err;
  EXPECT_EQ(RunCuectl({"--ini", ini, "settings"}, out, err), 0) << err.str();
  if (errText) *errText = err.str();
  return out.str();
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = getenv(name)) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_old)
      setenv(m_name, m_old->c_str(), 1);
    else
      unsetenv(m_name);
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

}  // namespace

TEST(CuectlSettings, TableOfFiles) {
  std::string path = testing::TempDir() + "cuectl_settings_Remote.ini";
  for (const Case& c : kCases) {
    std::string bytes = c.raw ? c.fileUtf8 : codepage::Utf8ToAnsi(c.fileUtf8).value();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    std::string err;
    EXPECT_EQ(RunSettings(path, &err), c.expected + c.refresh + c.reconnect) << c.name;
    // The file read is named; a UTF-8 one is said to be read as such.
    EXPECT_NE(err.find("settings read from " + path), std::string::npos) << c.name << err;
    EXPECT_EQ(err.find("read as UTF-8") != std::string::npos, c.readAsUtf8) << c.name << err;
  }
}

TEST(CuectlSettings, MissingFileGivesBuiltInEntries) {
  std::string err;
  EXPECT_EQ(
      RunSettings(testing::TempDir() + "no such folder/Remote.ini", &err),
      std::string(kBuiltIn) + "auto-refresh=off\nrefresh-interval=3000\nauto-reconnect=off\n");
  EXPECT_NE(err.find("no settings file there"), std::string::npos) << err;
}

// Without --ini: the current folder's Remote.ini, then the user's
// ($XDG_CONFIG_HOME/deskcue), then the system's ($XDG_CONFIG_DIRS).
TEST(CuectlSettings, FindsTheUsersAndTheSystemsRemoteIni) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(testing::TempDir()) / "cuectl_settings_xdg";
  fs::remove_all(root);
  for (const char* folder : {"cwd", "home/deskcue", "etc/deskcue"})
    fs::create_directories(root / folder);
  auto write = [](const fs::path& file, const std::string& utf8) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << *codepage::Utf8ToAnsi(utf8);
  };
  write(root / "etc/deskcue/Remote.ini", "服务器地址=10.0.0.3\n");
  const fs::path cwd = fs::current_path();
  fs::current_path(root / "cwd");
  {
    ScopedEnv home("XDG_CONFIG_HOME", (root / "home").string());
    ScopedEnv dirs("XDG_CONFIG_DIRS", (root / "etc").string());
    auto run = [](std::string& err) {
      std::ostringstream out, errStream;
      EXPECT_EQ(RunCuectl({"settings"}, out, errStream), 0);
      err = errStream.str();
      return out.str().substr(0, out.str().find('\n'));
    };
    std::string err;
    EXPECT_EQ(run(err), "address=10.0.0.3");
    EXPECT_NE(err.find((root / "etc/deskcue/Remote.ini").string()), std::string::npos) << err;
    write(root / "home/deskcue/Remote.ini", "服务器地址=10.0.0.2\n");
    EXPECT_EQ(run(err), "address=10.0.0.2");
    write(root / "cwd/Remote.ini", "服务器地址=10.0.0.1\n");
    EXPECT_EQ(run(err), "address=10.0.0.1");
    EXPECT_NE(err.find("settings read from"), std::string::npos) << err;
  }
  fs::current_path(cwd);
  fs::remove_all(root);
}

TEST(CuectlUsage, HelpAndVersion) {
  const struct {
    std::vector<std::string> args;
    std::string start;
  } cases[] = {
      {{"--help"}, "usage: cuectl"},       {{"-h"}, "usage: cuectl"},
      {{"-q", "-h"}, "usage: cuectl"},     {{"--port", "1600", "--help"}, "usage: cuectl"},
      {{"status", "-h"}, "usage: cuectl"}, {{"--version"}, "cuectl " CUE_VERSION "\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunCuectl(c.args, out, err), 0) << testing::PrintToString(c.args);
    EXPECT_EQ(out.str().rfind(c.start, 0), 0u) << out.str();
    EXPECT_EQ(err.str(), "");
  }
}

TEST(CuectlUsage, WrongUsageExitsTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"dance"},
      {"dance", "x"},
      {""},  // an empty command (an unset variable in a crontab) is no player command
      {"", "x"},
      {"switch"},
      {"switch", "cloudy"},
      {"switch", "256"},
      {"status", "extra"},
      {"--port", "70000", "status"},
      {"--port"},
      {"--timeout", "0", "status"},
      {"play", "-1"},
      {"--ini", "/nonexistent", "common", "没有这首"},
      {"--bogus", "status"},
      {"--"},
      {"-q"},
      {"say", "--", "a", "b"},
  };
  for (const auto& args : cases) {
    std::ostringstream out, err;
    EXPECT_EQ(RunCuectl(args, out, err), 2) << testing::PrintToString(args);
    EXPECT_NE(err.str().find("usage: cuectl"), std::string::npos);
    EXPECT_EQ(out.str(), "");
  }
}

// An option cuectl does not know is named as one, wherever it stands
// before the command and whether or not something follows it.
TEST(CuectlUsage, AnUnknownOptionIsCalledOne) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--bogus", "status"}, {"-x", "status"}, {"-q", "--bogus", "next"}}) {
    std::ostringstream out, err;
    EXPECT_EQ(RunCuectl(args, out, err), 2) << testing::PrintToString(args);
    EXPECT_EQ(err.str().rfind("cuectl: unknown option " + args[args.size() > 2 ? 1 : 0], 0), 0u)
        << err.str();
  }
}

// The default limits the help gives are the link's.
TEST(CuectlUsage, HelpGivesTheDefaultTimeLimits) {
  std::ostringstream out, err;
  ASSERT_EQ(RunCuectl({"--help"}, out, err), 0);
  const std::string usage = out.str();
  for (int ms : {kConnectTimeoutMs, kReplyTimeoutMs, kExchangeTimeoutMs})
    EXPECT_NE(usage.find(std::to_string(ms / 1000) + " s"), std::string::npos) << ms;
}
