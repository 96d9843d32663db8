// What cueweb reads itself: form fields, cookies, numbers, addresses, its
// command line and its settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cueweb/form.h"
#include "cueweb/web_settings.h"
#include "platform/codepage/codepage.h"

using namespace cueweb;

namespace {

// Settings files are read and written in the ANSI code page while the literals here are UTF-8, so
// file contents and the track names expected from them go through this. The result is dereferenced
// unchecked: pass only text that the code page can hold.
std::string Gbk(const std::string& utf8) { return *codepage::Utf8ToAnsi(utf8); }

// Gives a test its own folder and owns it: the destructor removes it with everything inside,
// including files the tested code made there. Paths handed out are dead once the object leaves
// scope.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the six X's in place, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/cueweb-test-XXXXXX";
    m_path = mkdtemp(name);
  }
  ~TempFolder() { std::filesystem::remove_all(m_path); }
  const std::string& Path() const { return m_path; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::string path = m_path + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned. Binary mode keeps \r\n and \n exactly as given.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string Read(const std::string& name) const {
    // A file that can't be opened yields an empty string, so a comparison with expected contents
    // fails rather than the read itself.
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
  // The password case fixes the order of work: pairs are split at '&' and '=' first and decoded
  // afterwards. Decoding "a+b%26c%3D%25" earlier would expose an '&' and break one field into two.
  // An empty text is a valid form with no fields, and an empty value is allowed where an empty
  // name is not.
  const Case cases[] = {
      {"", true, {}},
      {"index=1", true, {{"index", "1"}}},
      {"a=1&b=", true, {{"a", "1"}, {"b", ""}}},
      {"password=a+b%26c%3D%25", true, {{"password", "a b&c=%"}}},
      {"t=%E5%90%8C", true, {{"t", "\xE5\x90\x8C"}}},
      {"index", false, {}},           // no '='
      {"index=1&", false, {}},        // an empty pair
      {"&index=1", false, {}},
      {"=1", false, {}},              // no name
      {"a=%4", false, {}},            // escape cut short
      {"a=%G1", false, {}},           // no hex digit
      {"a=%", false, {}},
      {"index=1&index=2", false, {}}, // a name twice
      {"a=1&b=2&c=3&d=4&e=5", false, {}},  // more than the four fields asked for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto form = ParseForm(c.text, 4);
    // ASSERT leaves the test on a mismatch, so the dereference below is reached only with a value
    // present.
    ASSERT_EQ(form.has_value(), c.valid);
    if (c.valid) EXPECT_EQ(*form, c.fields);
  }
}

TEST(CuewebForm, TheSessionCookieIsFoundOnlyWhenItIsUnambiguous) {
  struct Case {
    const char* header;
    std::optional<std::string> value;
  };
  // Spaces around name and value, and quotes around the value, are dropped, and the name has to
  // match in full. A missing cookie and one sent twice give the same nullopt, so a caller can't
  // tell them apart.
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
  EXPECT_EQ(ParseNumber("0", 0, 4), 0);
  EXPECT_EQ(ParseNumber("4", 0, 4), 4);
  // The ten nines exceed a 32-bit int and must be refused, not wrapped into range. The last entry
  // is a full-width digit one, which is three UTF-8 bytes and no ASCII digit.
  for (const char* bad : {"", "5", "-1", "+1", " 1", "1 ", "1e2", "0x1", "9999999999", "１"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(ParseNumber(bad, 0, 4), std::nullopt);
  }
}

TEST(CuewebForm, CleanUtf8HasNoNulNoOverlongFormsNoSurrogates) {
  EXPECT_TRUE(IsCleanUtf8("同学们好, hello"));
  EXPECT_TRUE(IsCleanUtf8("\xF0\x9F\x94\x94"));  // U+1F514
  // The explicit length 3 keeps the NUL, where a plain literal would end at "a". The others are an
  // overlong '/', the surrogate U+D800, a sequence cut after two of three bytes, a byte UTF-8
  // never uses, and U+110000, one past the last code point.
  for (std::string bad : {std::string("a\0b", 3), std::string("\xC0\xAF"), std::string("\xED\xA0\x80"),
                          std::string("\xE5\x90"), std::string("\xFF"), std::string("\xF4\x90\x80\x80")}) {
    EXPECT_FALSE(IsCleanUtf8(bad)) << testing::PrintToString(bad);
  }
}

TEST(CuewebSettings, AddressesWithAndWithoutPort) {
  struct Case {
    const char* text;
    // Zero means there is no default, so the text must carry its own port.
    int defaultPort;
    std::optional<std::pair<std::string, int>> endpoint;
  };
  // Brackets are what separates an IPv6 address from its port: "[::1]:99" gives host "::1" and
  // port 99, while a bare "::1" is all host and takes the default. Port 0 and 65536 are both out
  // of range.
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
  // Line ends are mixed on purpose: the \r of the first line must not end up in the address. The
  // hash contains further '=' signs, so a line is split at its first one only.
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
  // The folder comes back as UTF-8, whereas the track names below stay in the code page of the
  // file.
  EXPECT_EQ(settings.scheduleFolder, "/srv/作息表");
  EXPECT_EQ(settings.common.commonTracks, std::vector<std::string>{Gbk("上课铃")});
  EXPECT_TRUE(settings.problems.empty());

  CommandLine line;
  std::string problem;
  // Flags are applied after the file has been read, and only what they name is overwritten.
  ASSERT_TRUE(ParseCommandLine({"--server", "192.0.2.99", "--listen", "127.0.0.1:9000"}, line, problem));
  ASSERT_TRUE(ApplyCommandLine(line, settings, problem)) << problem;
  EXPECT_EQ(settings.common.serverAddress, "192.0.2.99");
  EXPECT_EQ(settings.common.port, 1600);  // no port given: the file's stays
  EXPECT_EQ(settings.listen.host, "127.0.0.1");
  EXPECT_EQ(settings.listen.port, 9000);
}

TEST(CuewebSettings, WhatTheFileLeavesOutComesFromRemoteIniBesideIt) {
  TempFolder folder;
  folder.Write("Remote.ini", Gbk("服务器地址=192.0.2.20\n端口=1590\n常用曲目=国歌\n列表曲目=广播操\n"));
  // Only this path is passed on; Remote.ini is found through the folder they share.
  const std::string path = folder.Write("cueweb.ini", Gbk("监听地址=127.0.0.1:8581\n"));
  Settings settings;
  ASSERT_TRUE(ReadSettings(path, settings));
  EXPECT_EQ(settings.common.serverAddress, "192.0.2.20");
  EXPECT_EQ(settings.common.port, 1590);
  EXPECT_EQ(settings.common.commonTracks, std::vector<std::string>{Gbk("国歌")});
  EXPECT_EQ(settings.common.listTracks, std::vector<std::string>{Gbk("广播操")});
}

TEST(CuewebSettings, ABadListenLineIsReportedAndTheDefaultKept) {
  TempFolder folder;
  const std::string path = folder.Write("cueweb.ini", Gbk("监听地址=everywhere:port\n"));
  Settings settings;
  // A bad value doesn't fail the read: it goes into problems with the offending text quoted. False
  // is kept for a file that can't be read, as the missing one below shows.
  ASSERT_TRUE(ReadSettings(path, settings));
  EXPECT_EQ(settings.listen.host, "127.0.0.1");
  EXPECT_EQ(settings.listen.port, 8580);
  ASSERT_EQ(settings.problems.size(), 1u);
  EXPECT_NE(settings.problems[0].find("everywhere:port"), std::string::npos);
  EXPECT_FALSE(ReadSettings(folder.Path() + "/missing.ini", settings));
}

TEST(CuewebSettings, CommandLineMistakesAreRefused) {
  // In turn: an address without its port, an option without its value, an unknown option, a stray
  // word, --set-password together with --server, and a port above 65535.
  const std::vector<std::vector<std::string>> bad = {
      {"--listen", "127.0.0.1"}, {"--server"}, {"--port", "1"}, {"extra"},
      {"--set-password", "--server", "h"}, {"--listen", "h:99999"},
  };
  for (const auto& args : bad) {
    CommandLine line;
    std::string problem;
    EXPECT_FALSE(ParseCommandLine(args, line, problem)) << testing::PrintToString(args);
    EXPECT_FALSE(problem.empty());
  }
}

TEST(CuewebSettings, ThePasswordLineIsReplacedAndEveryOtherLineKept) {
  TempFolder folder;
  // The first password line is replaced where it stands and keeps its \r\n, and the second is
  // dropped. The last line has neither '=' nor a line end, and must come back without one added.
  const std::string before = Gbk("# 学校\r\n服务器地址=192.0.2.10\r\n密码散列=old\r\n端口=1580\n密码散列=older\n尾行");
  const std::string path = folder.Write("cueweb.ini", before);
  // Starts the file readable by everyone, so that the 0600 checked below can only come from the
  // write.
  chmod(path.c_str(), 0644);
  std::string problem;
  ASSERT_TRUE(WritePasswordHash(path, "$argon2id$new", problem)) << problem;
  EXPECT_EQ(folder.Read("cueweb.ini"),
            Gbk("# 学校\r\n服务器地址=192.0.2.10\r\n密码散列=$argon2id$new\r\n端口=1580\n尾行"));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A missing file (and folder) is made with the one line.
  const std::string fresh = folder.Path() + "/new/cueweb.ini";
  // The folder "new" doesn't exist yet, so the write has to create it before the file.
  ASSERT_TRUE(WritePasswordHash(fresh, "$argon2id$x", problem)) << problem;
  EXPECT_EQ(folder.Read("new/cueweb.ini"), Gbk("密码散列=$argon2id$x\n"));
  // A folder in the file's place is refused and left alone.
  std::filesystem::create_directory(folder.Path() + "/dir.ini");
  EXPECT_FALSE(WritePasswordHash(folder.Path() + "/dir.ini", "$argon2id$x", problem));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path() + "/dir.ini"));
}
