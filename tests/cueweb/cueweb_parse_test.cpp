// What cueweb reads itself: form fields, cookies, numbers, addresses, its
// command line and its settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "commands/status_lines.h"
#include "cueweb/form.h"
#include "cueweb/upload_name.h"
#include "cueweb/web_settings.h"
#include "cueweb/web_texts.h"
#include "platform/codepage/codepage.h"

using namespace cueweb;

namespace {

// Runs cueweb's parsers over literal inputs, mostly from tables of cases, and compares the result
// or the refusal with what is expected. The settings tests work on real files: TempFolder makes a
// directory for each, Gbk turns the UTF-8 source text into the bytes to be written, and
// ReadSettings loads them. ReadRemoteIni and ApplyCommandLine then work on the same Settings
// object, so each test calls them after the file was read. ScopedEnv points the XDG search into
// the temporary directory. Gbk dereferences the conversion result directly, so its text must be
// encodable.
std::string Gbk(const std::string& utf8) { return *codepage::Utf8ToAnsi(utf8); }

// The directory and all that was written into it go when the object leaves scope, so a returned
// path is good for the length of the test.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the X's in place, which is why this is a writable array and not a pointer
    // to a literal.
    char name[] = "/tmp/cueweb-test-XXXXXX";
    m_path = mkdtemp(name);
  }
  ~TempFolder() { std::filesystem::remove_all(m_path); }
  const std::string& Path() const { return m_path; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string path = m_path + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned. An existing file of that name is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A file that can't be opened reads as an empty string, so comparing with expected bytes fails
  // instead of throwing.
  std::string Read(const std::string& name) const {
    std::ifstream in(m_path + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string m_path;
};

}  // namespace

TEST(CuewebForm, FieldsAreDecodedOrTheFormIsRefused) {
  struct Case {
    const char* text;
    bool valid;
    Form fields;
  };
  // In "a+b%26c%3D%25" the plus becomes a space and the escapes become &, = and %, yet all stay
  // within one value: pairs are split before they are decoded. An empty text is a valid form
  // without fields, but an empty pair beside a real one is refused.
  const Case cases[] = {
      {"", true, {}},
      {"index=1", true, {{"index", "1"}}},
      {"a=1&b=", true, {{"a", "1"}, {"b", ""}}},
      {"password=a+b%26c%3D%25", true, {{"password", "a b&c=%"}}},
      {"t=%E5%90%8C", true, {{"t", "\xE5\x90\x8C"}}},
      {"index", false, {}},     // no '='
      {"index=1&", false, {}},  // an empty pair
      {"&index=1", false, {}},
      {"=1", false, {}},     // no name
      {"a=%4", false, {}},   // escape cut short
      {"a=%G1", false, {}},  // no hex digit
      {"a=%", false, {}},
      {"index=1&index=2", false, {}},      // a name twice
      {"a=1&b=2&c=3&d=4&e=5", false, {}},  // more than the four fields asked for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto form = ParseForm(c.text, 4);
    // A mismatch must end the test here, because the next line dereferences the form.
    ASSERT_EQ(form.has_value(), c.valid);
    if (c.valid) EXPECT_EQ(*form, c.fields);
  }
}

TEST(CuewebForm, TheSessionCookieIsFoundOnlyWhenItIsUnambiguous) {
  struct Case {
    const char* header;
    std::optional<std::string> value;
  };
  // Spaces around name and value and the quotes around the value are dropped. The name must match
  // whole, so "xcueweb_session" is another cookie, and two session cookies give no value instead
  // of the first or the last.
  const Case cases[] = {
      {"cueweb_session=abc", "abc"},
      {"theme=dark; cueweb_session=abc; lang=zh", "abc"},
      {"  cueweb_session = \"abc\" ;", "abc"},
      {"flag; cueweb_session=abc", "abc"},  // a pair without '=' is someone else's
      {"other=1", std::nullopt},
      {"", std::nullopt},
      {"cueweb_session=abc; cueweb_session=def", std::nullopt},
      {"xcueweb_session=abc", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(CookieValue(c.header, "cueweb_session"), c.value);
  }
}

TEST(CuewebForm, NumbersAreDigitsInRangeOnly) {
  // Both bounds are inclusive: 0 and 4 pass for the range 0 to 4, and "5" below fails.
  EXPECT_EQ(ParseNumber("0", 0, 4), 0);
  EXPECT_EQ(ParseNumber("4", 0, 4), 4);
  // "9999999999" is beyond a 32-bit int and must be refused, not wrapped into range. The last
  // entry is a full-width digit one, three UTF-8 bytes and no ASCII digit.
  for (const char* bad : {"", "5", "-1", "+1", " 1", "1 ", "1e2", "0x1", "9999999999", "１"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseNumber(bad, 0, 4), std::nullopt);
  }
}

TEST(CuewebForm, CleanUtf8HasNoNulNoOverlongFormsNoSurrogates) {
  EXPECT_TRUE(IsCleanUtf8("同学们好, hello"));
  EXPECT_TRUE(IsCleanUtf8("\xF0\x9F\x94\x94"));  // U+1F514
  // In order: a NUL inside the text (the length 3 keeps the literal from ending at it), an
  // overlong '/', the surrogate U+D800, a sequence cut short, a byte that UTF-8 never uses, and
  // U+110000, one past the last code point.
  for (std::string bad :
       {std::string("a\0b", 3), std::string("\xC0\xAF"), std::string("\xED\xA0\x80"),
        std::string("\xE5\x90"), std::string("\xFF"), std::string("\xF4\x90\x80\x80")}) {
    EXPECT_FALSE(IsCleanUtf8(bad)) << testing::PrintToString(bad);
  }
}

TEST(CuewebSettings, AddressesWithAndWithoutPort) {
  struct Case {
    const char* text;
    // Used when the text names no port; 0 means there is no default, so such a text is refused.
    int defaultPort;
    std::optional<std::pair<std::string, int>> endpoint;
  };
  // A bare "::1" is taken whole as the host, since its colons can't be told from a port separator;
  // brackets are what lets a port follow an IPv6 address. Ports run from 1 to 65535, so 0 and
  // 65536 both fail.
  const Case cases[] = {
      {"127.0.0.1:8580", 0, std::pair<std::string, int>{"127.0.0.1", 8580}},
      {"192.0.2.7", 1580, std::pair<std::string, int>{"192.0.2.7", 1580}},
      {"[::1]:99", 0, std::pair<std::string, int>{"::1", 99}},
      {"::1", 1580, std::pair<std::string, int>{"::1", 1580}},
      {"bell.school", 1580, std::pair<std::string, int>{"bell.school", 1580}},
      {"192.0.2.7", 0, std::nullopt},  // --listen needs its port
      {"host:0", 0, std::nullopt},
      {"host:65536", 0, std::nullopt},
      {"host:80x", 0, std::nullopt},
      {":80", 0, std::nullopt},
      {"a b:80", 0, std::nullopt},
      {"[::1", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto endpoint = ParseEndpoint(c.text, c.defaultPort);
    ASSERT_EQ(endpoint.has_value(), c.endpoint.has_value());
    if (endpoint) {
      EXPECT_EQ(endpoint->host, c.endpoint->first);
      EXPECT_EQ(endpoint->port, c.endpoint->second);
    }
  }
}

TEST(CuewebSettings, TheFileGivesServerListenHashAndHttpsAndFlagsWin) {
  TempFolder folder;
  // Line endings are mixed on purpose: the first line ends in CR LF, and the CR must not end up in
  // the address. The hash has '=' signs of its own, so a value runs from the first '=' to the end
  // of the line.
  const std::string path = folder.Write(
      "cueweb.ini", Gbk("服务器地址=192.0.2.10\r\n端口=1600\n监听地址=0.0.0.0:8443\n"
                        "密码散列=$argon2id$v=19$m=8,t=1,p=1$abc$def\n证书文件=/etc/cue/cert.pem\n"
                        "私钥文件=/etc/cue/key.pem\n作息表目录=/srv/作息表\n常用曲目=上课铃\n"));
  Settings settings;
  ASSERT_TRUE(ReadSettings(path, settings));
  EXPECT_EQ(settings.common.serverAddress, "192.0.2.10");
  EXPECT_EQ(settings.common.port, 1600);
  EXPECT_EQ(settings.listen.host, "0.0.0.0");
  EXPECT_EQ(settings.listen.port, 8443);
  EXPECT_EQ(settings.passwordHash, "$argon2id$v=19$m=8,t=1,p=1$abc$def");
  EXPECT_EQ(settings.certFile, "/etc/cue/cert.pem");
  EXPECT_EQ(settings.keyFile, "/etc/cue/key.pem");
  // The folder arrives converted to UTF-8, while the track names below stay in GBK bytes.
  EXPECT_EQ(settings.scheduleFolder, "/srv/作息表");
  EXPECT_EQ(settings.common.commonTracks, std::vector<std::string>{Gbk("上课铃")});
  EXPECT_TRUE(settings.problems.empty());

  CommandLine line;
  std::ostringstream out, err;
  // Covers both spellings, a value as the next argument and a value after '='.
  ASSERT_EQ(ParseCommandLine({"--server", "192.0.2.99", "--listen=127.0.0.1:9000"}, line, out, err),
            ProgramCommandLine::kGoOn)
      << err.str();
  std::string problem;
  // Applied after the file was read, so a flag replaces what the file gave and an absent one
  // leaves it.
  ASSERT_TRUE(ApplyCommandLine(line, settings, problem)) << problem;
  EXPECT_EQ(settings.common.serverAddress, "192.0.2.99");
  EXPECT_EQ(settings.common.port, 1600);  // no port given: the file's stays
  EXPECT_EQ(settings.listen.host, "127.0.0.1");
  EXPECT_EQ(settings.listen.port, 9000);
}

// Sets an environment variable for one test, and puts it back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) m_old = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }

 private:
  // Not a copy: the name must outlive the object, as a string literal does.
  const char* m_name;
  // Empty when the variable was not set, so that the destructor removes it again instead of
  // leaving it set to an empty string.
  std::optional<std::string> m_old;
};

TEST(CuewebSettings, WhatTheFileLeavesOutComesFromTheRemoteIniTheOtherProgramsRead) {
  TempFolder folder;
  // Both variables lead into the test's folder, so a Remote.ini of the machine's own can't be
  // picked up. They are declared after the folder and so restored before it is deleted.
  ScopedEnv config("XDG_CONFIG_HOME", folder.Path() + "/config");
  ScopedEnv system("XDG_CONFIG_DIRS", folder.Path() + "/xdg");
  std::filesystem::create_directories(folder.Path() + "/config/deskcue");
  folder.Write("config/deskcue/Remote.ini",
               Gbk("服务器地址=192.0.2.20\n端口=1590\n常用曲目=国歌\n列表曲目=广播操\n"));
  const std::string path = folder.Write("cueweb.ini", Gbk("监听地址=127.0.0.1:8581\n"));
  Settings settings;
  ASSERT_TRUE(ReadSettings(path, settings));
  // The second argument is a path that doesn't exist, so the file found must come from the XDG
  // folder.
  auto read = ReadRemoteIni(settings, folder.Path() + "/no-program-here");
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, folder.Path() + "/config/deskcue/Remote.ini");
  EXPECT_EQ(settings.common.serverAddress, "192.0.2.20");
  EXPECT_EQ(settings.common.port, 1590);
  EXPECT_EQ(settings.common.commonTracks, std::vector<std::string>{Gbk("国歌")});
  EXPECT_EQ(settings.common.listTracks, std::vector<std::string>{Gbk("广播操")});

  // Without cueweb.ini the tracks still come from it.
  Settings bare;
  ASSERT_TRUE(ReadRemoteIni(bare, folder.Path() + "/no-program-here"));
  EXPECT_EQ(bare.common.commonTracks, std::vector<std::string>{Gbk("国歌")});

  // A Remote.ini named by cueweb.ini wins; the file's own tracks win over it.
  const std::string own = folder.Write("own.ini", Gbk("常用曲目=眼保健操\n"));
  // The path is joined on unconverted: it is plain ASCII, which has the same bytes in GBK.
  folder.Write("cueweb2.ini", Gbk("遥控设置文件=") + own + "\n" + Gbk("列表曲目=升旗\n"));
  Settings named;
  ASSERT_TRUE(ReadSettings(folder.Path() + "/cueweb2.ini", named));
  EXPECT_EQ(ReadRemoteIni(named, folder.Path() + "/no-program-here"), own);
  EXPECT_EQ(named.common.listTracks, std::vector<std::string>{Gbk("升旗")});
  // own.ini does name a common track, yet it doesn't arrive: the single list track in cueweb2.ini
  // keeps out both track lists of the remote file, not just the one it fills.
  EXPECT_TRUE(named.common.commonTracks.empty());
  EXPECT_EQ(named.common.serverAddress, "");  // the gateway's default, 127.0.0.1

  // None anywhere: the built-in names.
  std::filesystem::remove_all(folder.Path() + "/config");
  Settings none;
  // False says that no file was found; the settings are filled with the built-in tracks all the
  // same.
  EXPECT_FALSE(ReadRemoteIni(none, folder.Path() + "/no-program-here"));
  EXPECT_EQ(none.common.commonTracks.size(), 5u);
}

// A cueweb.ini saved by a Linux editor (UTF-8, no byte order mark) that
// names only cueweb's own keys is read as UTF-8, not as GBK lines that match
// nothing.
TEST(CuewebSettings, AUtf8FileNamingOnlyCuewebsOwnKeysIsReadAsUtf8) {
  TempFolder folder;
  // This file is GBK while the cueweb.ini naming it is UTF-8. The encoding is judged for each
  // file, so its track must still come through below.
  const std::string remote = folder.Write("school.ini", Gbk("常用曲目=国歌\n"));
  const std::string path = folder.Write(
      "cueweb.ini", "遥控设置文件=" + remote + "\n监听地址=0.0.0.0:8443\n作息表目录=/srv/作息表\n");
  Settings settings;
  ASSERT_TRUE(ReadSettings(path, settings));
  EXPECT_TRUE(settings.common.readAsUtf8);
  EXPECT_EQ(settings.listen.host, "0.0.0.0");
  EXPECT_EQ(settings.listen.port, 8443);
  EXPECT_EQ(settings.scheduleFolder, "/srv/作息表");
  EXPECT_EQ(settings.remoteIniFile, remote);
  EXPECT_EQ(ReadRemoteIni(settings, folder.Path() + "/no-program-here"), remote);
  EXPECT_EQ(settings.common.commonTracks, std::vector<std::string>{Gbk("国歌")});

  // Each of its own keys alone is enough.
  for (const char* line : {"监听地址=127.0.0.1:8581\n", "密码散列=$argon2id$x\n",
                           "证书文件=/c.pem\n", "私钥文件=/k.pem\n", "作息表目录=/srv\n",
                           "主机名=cue\n", "上传上限=12\n", "遥控设置文件=/r.ini\n"}) {
    Settings one;
    ASSERT_TRUE(ReadSettings(folder.Write("one.ini", line), one));
    EXPECT_TRUE(one.common.readAsUtf8) << line;
    // No problem reported means that the key was recognised and its value accepted.
    EXPECT_TRUE(one.problems.empty()) << line;
  }
  // The same lines in GBK are GBK.
  Settings gbk;
  ASSERT_TRUE(ReadSettings(folder.Write("gbk.ini", Gbk("作息表目录=/srv/作息表\n")), gbk));
  EXPECT_FALSE(gbk.common.readAsUtf8);
  // The GBK bytes were converted, so the folder is the same UTF-8 text whichever encoding the file
  // had.
  EXPECT_EQ(gbk.scheduleFolder, "/srv/作息表");
}

TEST(CuewebSettings, HostNamesAndTheUploadLimit) {
  TempFolder folder;
  const std::string path =
      folder.Write("cueweb.ini", Gbk("主机名=Cue.School.LAN., cue\n上传上限=12\n"));
  Settings settings;
  ASSERT_TRUE(ReadSettings(path, settings));
  // Names are split at the comma, trimmed, lowercased and freed of a trailing dot, so
  // "Cue.School.LAN." becomes "cue.school.lan".
  EXPECT_EQ(settings.hostNames, (std::vector<std::string>{"cue.school.lan", "cue"}));
  // The file's number is in MiB: 12 becomes 12 * 1048576 = 12582912 bytes.
  EXPECT_EQ(settings.uploadLimit, 12u << 20);
  // Case and the port are ignored in the comparison, but a parent domain of an accepted name, as
  // on the next line, doesn't match.
  EXPECT_TRUE(IsAcceptedHost("CUE.school.lan:8580", settings.hostNames));
  EXPECT_FALSE(IsAcceptedHost("school.lan", settings.hostNames));
  for (const char* bad : {"上传上限=0\n", "上传上限=4096\n", "上传上限=1x\n"}) {
    Settings kept;
    ASSERT_TRUE(ReadSettings(folder.Write("bad.ini", Gbk(bad)), kept));
    EXPECT_EQ(kept.uploadLimit, kDefaultUploadLimit) << bad;
    EXPECT_EQ(kept.problems.size(), 1u) << bad;
  }
}

TEST(CuewebUploadName, OnlyWhatCanBeAFileNameOnTheSchoolsPcsPasses) {
  struct Case {
    // A std::string because one case has a NUL inside, where a const char* would end.
    std::string name;
    const char* problem;  // null: passes
    std::string stored;   // UTF-8, when it passes
  };
  // Everything up to the last slash or backslash is cut first, so "dir/" leaves an empty name. A
  // device name is what stands before the first dot, without trailing spaces and in either case:
  // "Aux .txt" is refused, "CONSOLE.mp3" is not. "prn." breaks two rules and reports the trailing
  // dot, so that check comes before the device check.
  const Case cases[] = {
      {"录音.mp3", nullptr, "录音.mp3"},
      {"../../etc/x.mp3", nullptr, "x.mp3"},
      {"C:\\Music\\国歌.mp3", nullptr, "国歌.mp3"},
      {"a b (1).mp3", nullptr, "a b (1).mp3"},
      {"CONSOLE.mp3", nullptr, "CONSOLE.mp3"},
      {"COM10.mp3", nullptr, "COM10.mp3"},
      {"", status_lines::kFileNameEmpty, ""},
      {"dir/", status_lines::kFileNameEmpty, ""},
      {"😀.mp3", status_lines::kFileNameNotEncodable, ""},
      {"\xFF.mp3", status_lines::kFileNameNotEncodable, ""},
      {".", texts::kNameDots, ""},
      {"..", texts::kNameDots, ""},
      {"a.mp3.", texts::kNameTrailing, ""},
      {"a.mp3 ", texts::kNameTrailing, ""},
      {"CON", texts::kNameDevice, ""},
      {"nul.mp3", texts::kNameDevice, ""},
      {"Aux .txt", texts::kNameDevice, ""},
      {"com7", texts::kNameDevice, ""},
      {"LPT9.tar.gz", texts::kNameDevice, ""},
      {"COM0.mp3", texts::kNameDevice, ""},
      {"lpt0", texts::kNameDevice, ""},
      {"CONIN$", texts::kNameDevice, ""},
      {"conout$.mp3", texts::kNameDevice, ""},
      {std::string("a\0b.mp3", 7), texts::kNameControl, ""},
      {"prn.", texts::kNameTrailing, ""},
      {"a\r\nb\x07.mp3", texts::kNameControl, ""},
      {std::string("a\x7F.mp3"), texts::kNameControl, ""},
      {"C:evil.mp3", texts::kNameReservedChar, ""},
      {"a*.mp3", texts::kNameReservedChar, ""},
      {"a?.mp3", texts::kNameReservedChar, ""},
      {"a\"b\".mp3", texts::kNameReservedChar, ""},
      {"<a>.mp3", texts::kNameReservedChar, ""},
      {"a|b.mp3", texts::kNameReservedChar, ""},
      {"x乗y.mp3", texts::kNameReservedChar, ""},  // its GBK trail byte is 0x5C
      {std::string(259, 'a'), nullptr, std::string(259, 'a')},
      {std::string(260, 'a'), texts::kNameTooLong, ""},
      {std::string(2604, 'a'), texts::kNameTooLong, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadName name = CheckUploadName(c.name);
    if (c.problem) {
      EXPECT_FALSE(name.ansi);
      EXPECT_STREQ(name.problem, c.problem);
    } else {
      ASSERT_TRUE(name.ansi) << name.problem;
      EXPECT_EQ(*name.ansi, Gbk(c.stored));
    }
  }
  // Counted in GBK bytes: 129 two-byte characters are 258, 130 are too many.
  std::string chinese;
  // In UTF-8 these are 129 * 3 = 387 bytes, so a limit of 259 counted before the conversion would
  // refuse them.
  for (int i = 0; i < 129; ++i) chinese += "录";
  EXPECT_TRUE(CheckUploadName(chinese).ansi);
  chinese += "录";
  EXPECT_STREQ(CheckUploadName(chinese).problem, texts::kNameTooLong);
}

TEST(CuewebSettings, ABadListenLineIsReportedAndTheDefaultKept) {
  TempFolder folder;
  const std::string path = folder.Write("cueweb.ini", Gbk("监听地址=everywhere:port\n"));
  Settings settings;
  // A line that can't be used doesn't fail the reading; it adds a problem. The missing file at the
  // end does fail it.
  ASSERT_TRUE(ReadSettings(path, settings));
  EXPECT_EQ(settings.listen.host, "127.0.0.1");
  EXPECT_EQ(settings.listen.port, 8580);
  ASSERT_EQ(settings.problems.size(), 1u);
  EXPECT_NE(settings.problems[0].find("everywhere:port"), std::string::npos);
  EXPECT_FALSE(ReadSettings(folder.Path() + "/missing.ini", settings));
}

TEST(CuewebSettings, CommandLineMistakesAreRefused) {
  const struct {
    std::vector<std::string> args;
    const char* problem;
  } bad[] = {
      {{"--listen", "127.0.0.1"}, "--listen needs ADDR:PORT"},
      {{"--server"}, "--server needs a value"},
      {{"--port", "1"}, "unknown option --port"},
      {{"extra"}, "unexpected argument extra"},
      {{"--set-password", "--server", "h"}, "--set-password takes --settings only"},
      {{"--listen", "h:99999"}, "--listen needs ADDR:PORT"},
      {{"--server", "h:0"}, "--server needs ADDR or ADDR:PORT"},
  };
  for (const auto& c : bad) {
    CommandLine line;
    std::ostringstream out, err;
    // 2 is the result for a mistake and 0 for --help; kGoOn, in the test above, lets the program
    // carry on.
    EXPECT_EQ(ParseCommandLine(c.args, line, out, err), 2) << testing::PrintToString(c.args);
    // rfind with position 0 tests for a prefix: the message comes first, then the usage, both on
    // the error stream.
    EXPECT_EQ(err.str().rfind("cueweb: " + std::string(c.problem) + "\nusage: cueweb ", 0), 0u)
        << err.str();
    EXPECT_EQ(out.str(), "");
  }
  // --help shows the usage and ends the reading, as every program's does.
  CommandLine line;
  std::ostringstream out, err;
  // --bogus would give 2 if it were read, so 0 shows that reading stopped at --help.
  EXPECT_EQ(ParseCommandLine({"--settings", "a.ini", "--help", "--bogus"}, line, out, err), 0);
  EXPECT_EQ(out.str(), CommandLineUsage());
  EXPECT_NE(out.str().find("--set-password"), std::string::npos);
  EXPECT_EQ(err.str(), "");
}

TEST(CuewebSettings, ThePasswordLineIsReplacedAndEveryOtherLineKept) {
  TempFolder folder;
  const std::string before =
      Gbk("# 学校\r\n服务器地址=192.0.2.10\r\n密码散列=old\r\n端口=1580\n密码散列=older\n尾行");
  const std::string path = folder.Write("cueweb.ini", before);
  // Opened up first, so that 0600 below proves the write narrows the mode.
  chmod(path.c_str(), 0644);
  std::string problem;
  ASSERT_TRUE(WritePasswordHash(path, "$argon2id$new", problem)) << problem;
  // The first password line is replaced and keeps its CR LF, the second one is dropped, and the
  // last line still has no line end.
  EXPECT_EQ(folder.Read("cueweb.ini"),
            Gbk("# 学校\r\n服务器地址=192.0.2.10\r\n密码散列=$argon2id$new\r\n端口=1580\n尾行"));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A missing file (and folder) is made with the one line.
  const std::string fresh = folder.Path() + "/new/cueweb.ini";
  ASSERT_TRUE(WritePasswordHash(fresh, "$argon2id$x", problem)) << problem;
  EXPECT_EQ(folder.Read("new/cueweb.ini"), Gbk("密码散列=$argon2id$x\n"));
  // A folder in the file's place is refused and left alone.
  std::filesystem::create_directory(folder.Path() + "/dir.ini");
  EXPECT_FALSE(WritePasswordHash(folder.Path() + "/dir.ini", "$argon2id$x", problem));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() + "/dir.ini"));
}
