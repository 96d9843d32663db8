// The stand-in server against a raw socket client: every message byte-exact,
// the scripting, uploads that try to leave their folder, several clients,
// and broken input that must close one client only.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "sim/bell_server.h"
#include "tests/support/raw_client.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using bellsim::CBellServer;
using bellsim::CloseReason;
using bellsim::MessageKind;
using bellsim::Options;
using bellsim::Script;
using bellsim::UploadResult;
using cue_test::Command;
using cue_test::Le32;
using cue_test::RawClient;
using cue_test::ReadText;
using cue_test::StatusQuery;
using cue_test::TextField;
using cue_test::UploadHead;

namespace fs = std::filesystem;

// Code page 936 bytes of the texts used here.
const std::string kShangKeLingSheng = "\xC9\xCF\xBF\xCE\xC1\xE5\xC9\xF9";  // 上课铃声
const std::string kQingTian = "\xC7\xE7\xCC\xEC";                          // 晴天
const std::string kShangKeLe = "\xC9\xCF\xBF\xCE\xC1\xCB";                 // 上课了
const std::string kLuYinMp3 = "\xC2\xBC\xD2\xF4.mp3";                      // 录音.mp3

// A fresh folder, removed at the end of the test.
struct TempDir {
  // mkdtemp writes the final name into the buffer it is given, so it needs a writable string, not
  // a literal or a temporary path.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "bellsim-test-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    // With an error code, a failed removal is ignored instead of thrown; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// A missing file reads as an empty string, the same as an empty file. Where that difference
// matters, the file list has to be checked as well.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file under `root`, relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  // Folders are left out, so an empty upload folder gives an empty set, but hidden or half-written
  // files do show up. A root that does not exist makes the iterator throw.
  std::set<std::string> files;
  for (auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
  return files;
}

// The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on each run
// and a failure can be repeated. The content includes NUL and bytes above 0x7F, which text
// handling would damage.
std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

// Owns a server that runs for the length of a test. A failed start is reported with EXPECT,
// because the fatal ASSERT macros return from the function and cannot be used in a constructor;
// the test body therefore still runs after a failure.
struct Sim {
  explicit Sim(Options options = {}) : server(std::move(options)) {
    std::string error;
    started = server.Start(&error);
    EXPECT_TRUE(started) << error;
  }
  CBellServer server;
  bool started = false;
  int Port() const { return server.Port(); }
};

Options WithScript(Script script) {
  Options o;
  o.script = std::move(script);
  return o;
}

// A greeting answered "OK" as the very next bytes proves that nothing else
// was answered before it on this connection.
void ExpectNothingAnsweredBefore(RawClient& client) {
  // Replies on one connection arrive in order, so a stray byte from an earlier message would be
  // read here in place of "OK". The answer also shows that the messages before it have been
  // handled, which lets callers look at the server's state next. The greeting is itself recorded,
  // so counts given to WaitForMessages must include it, and the script must still answer greetings
  // with "OK".
  ASSERT_TRUE(client.send("TOLQ"));
  EXPECT_EQ(client.read(2), "OK") << "bytes were answered that no message asked for";
}

TEST(BellServer, GreetingIsAnsweredAsScripted) {
  // The one-byte reply shows that the scripted text is sent as it is, without padding to two
  // bytes.
  for (std::string reply : {"OK", "NO", "E"}) {
    SCOPED_TRACE(reply);
    Script script;
    script.greetingReply = reply;
    Sim sim(WithScript(script));
    RawClient c(sim.Port());
    ASSERT_TRUE(c.ok());
    ASSERT_TRUE(c.send("TOLQ"));
    EXPECT_EQ(c.read(reply.size()), reply);
    // Waits for the record instead of assuming that it is complete once the reply has arrived.
    ASSERT_TRUE(sim.server.WaitForMessages(1));
    auto m = sim.server.Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].kind, MessageKind::Greeting);
    EXPECT_EQ(m[0].reply, reply);
  }
}

TEST(BellServer, SwitchScheduleRepliesPerScheduleAndSwitchesOnOkOnly) {
  struct Case {
    int schedule;
    std::string reply;
    int scheduleAfter;
  };
  // The schedule starts at 0 (sunny) in each case.
  const Case cases[] = {
      {0, "OK", 0}, {1, "OK", 1}, {2, "OK", 2},        {1, "E1", 0},
      {2, "E2", 0}, {1, "XY", 0}, {2, "\xFF\x00"s, 0},
  };
  // Only the exact reply "OK" moves the schedule: after "E1", "XY" or the two bytes FF 00 it stays
  // at 0. The s suffix on that last reply keeps its NUL; as a plain literal it would be one byte
  // long and the read of two would not match.
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.schedule) + " " + k.reply);
    Script script;
    script.switchReplies[static_cast<size_t>(k.schedule)] = k.reply;
    Sim sim(WithScript(script));
    RawClient c(sim.Port());
    ASSERT_TRUE(c.send(Command(1, k.schedule)));
    EXPECT_EQ(c.read(2), k.reply);
    EXPECT_EQ(sim.server.Player().schedule, k.scheduleAfter);
    // The other schedules still answer "OK".
    int other = (k.schedule + 1) % 3;
    // Sent after the state check above, since this command switches the schedule itself. For
    // schedules 0, 1 and 2 the other one is 1, 2 and 0.
    ASSERT_TRUE(c.send(Command(1, other)));
    EXPECT_EQ(c.read(2), "OK");
  }
}

// With code 1, arguments 0 to 2 choose a schedule, while 3 stops it from playing and 4 lets it
// play. None of the values from 3 up is answered, so a client must not wait for a reply to them.
TEST(BellServer, SwitchScheduleAnswersNothingBeyondTwo) {
  Sim sim;
  RawClient c(sim.Port());
  ASSERT_TRUE(c.send(Command(1, 3)));
  ExpectNothingAnsweredBefore(c);
  EXPECT_FALSE(sim.server.Player().schedulePlaying);
  ASSERT_TRUE(c.send(Command(1, 4)));
  ExpectNothingAnsweredBefore(c);
  EXPECT_TRUE(sim.server.Player().schedulePlaying);
  // 0xFF is what a client with no schedule selected sends.
  for (int arg : {5, 0xFF}) {
    ASSERT_TRUE(c.send(Command(1, arg)));
    ExpectNothingAnsweredBefore(c);
  }
  // Four commands (3, 4, 5 and 0xFF), each followed by the helper's greeting, make eight messages.
  ASSERT_TRUE(sim.server.WaitForMessages(8));
  for (const auto& m : sim.server.Messages()) {
    if (m.kind == MessageKind::Command) {
      EXPECT_EQ(m.reply, "") << m.line;
    }
  }
}

// Player commands from a fresh server with three songs, nothing playing,
// volume 50; then the state, and the status reply it gives.
TEST(BellServer, PlayerCommandsMoveTheState) {
  // Each command is a pair of code and argument; current is an index from 0, with -1 for no song.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> commands;
    int current;
    bool paused;
    int volume;
    bool muted;
  };
  // Code 4 is a control and code 5 picks an entry. "Next wraps" picks entry 2, the last of three,
  // and next leads to 0; "previous from none" goes from -1 to 2. Volume moves in steps of 10 and
  // is held at its ends: six steps up from 50 would be 110 and give 100. An entry past the list,
  // such as 3 here, leaves the current song as it was.
  const Case cases[] = {
      {"next from none", {{4, 3}}, 0, false, 50, false},
      {"next twice", {{4, 3}, {4, 3}}, 1, false, 50, false},
      {"next wraps", {{5, 2}, {4, 3}}, 0, false, 50, false},
      {"previous from none", {{4, 2}}, 2, false, 50, false},
      {"previous wraps", {{5, 0}, {4, 2}}, 2, false, 50, false},
      {"play from none", {{4, 1}}, 0, false, 50, false},
      {"play pauses", {{4, 1}, {4, 1}}, 0, true, 50, false},
      {"play resumes", {{4, 1}, {4, 1}, {4, 1}}, 0, false, 50, false},
      {"next resumes", {{4, 1}, {4, 1}, {4, 3}}, 1, false, 50, false},
      {"stop", {{5, 1}, {4, 4}}, -1, false, 50, false},
      {"entry", {{5, 2}}, 2, false, 50, false},
      {"entry out of range", {{5, 1}, {5, 3}}, 1, false, 50, false},
      {"volume up", {{4, 5}}, -1, false, 60, false},
      {"volume up stops at 100",
       {{4, 5}, {4, 5}, {4, 5}, {4, 5}, {4, 5}, {4, 5}},
       -1,
       false,
       100,
       false},
      {"volume down stops at 0",
       {{4, 6}, {4, 6}, {4, 6}, {4, 6}, {4, 6}, {4, 6}},
       -1,
       false,
       0,
       false},
      {"mute", {{4, 7}}, -1, false, 50, true},
      {"mute twice", {{4, 7}, {4, 7}}, -1, false, 50, false},
      {"max volume unmutes", {{4, 7}, {4, 8}}, -1, false, 100, false},
      {"unknown control", {{4, 0}, {4, 9}}, -1, false, 50, false},
      {"presets leave the song list", {{2, 3}, {3, 7}}, -1, false, 50, false},
      {"unknown code", {{0, 1}, {6, 1}, {0xFF, 0xFF}}, -1, false, 50, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Options o;
    o.songs = {"晴天", "ab", "c"};
    Sim sim(o);
    RawClient c(sim.Port());
    for (auto [code, arg] : k.commands) ASSERT_TRUE(c.send(Command(code, arg)));
    // Nothing is answered to any of them.
    ExpectNothingAnsweredBefore(c);
    // The commands get no reply, so a successful send says nothing about whether they were carried
    // out. The greeting answered just before makes this snapshot dependable.
    auto p = sim.server.Player();
    EXPECT_EQ(p.current, k.current);
    EXPECT_EQ(p.paused, k.paused);
    EXPECT_EQ(p.volume, k.volume);
    EXPECT_EQ(p.muted, k.muted);
    ASSERT_TRUE(c.send(StatusQuery(3)));
    // The first number decides the shape of the rest: -1 is followed by the ready text alone, an
    // index by the number of songs and then each title. A paused song keeps the list form, so the
    // reply does not show the pause.
    std::string expected = Le32(k.current);
    if (k.current == -1)
      expected += TextField(kShangKeLingSheng);
    else
      expected += Le32(3) + TextField(kQingTian) + TextField("ab") + TextField("c");
    EXPECT_EQ(c.read(expected.size()), expected);
    ExpectNothingAnsweredBefore(c);
  }
  {
    Sim sim;
    RawClient c(sim.Port());
    // Two messages in one send also check that the server splits the stream by message and not by
    // what one read returns.
    ASSERT_TRUE(c.send(Command(2, 3) + Command(3, 7)));
    ExpectNothingAnsweredBefore(c);
    EXPECT_EQ(sim.server.Player().commonTrack, 3);
    EXPECT_EQ(sim.server.Player().listTrack, 7);
  }
}

TEST(BellServer, StatusReplyIsByteExact) {
  struct Case {
    const char* name;
    std::vector<std::string> songs;
    int current;
    std::string ready;
    std::string expected;
  };
  // A text's length counts its code page 936 bytes and the closing NUL: 上课铃声 is 8 + 1 = 9, 晴天 is 4
  // + 1 = 5. The two empty cases differ: an empty ready text is length 0 with no NUL, while an
  // empty title is length 1 with its NUL.
  const Case cases[] = {
      {"ready item", {"a"}, -1, "上课铃声", Le32(-1) + Le32(9) + kShangKeLingSheng + '\0'},
      {"empty ready item", {"a"}, -1, "", Le32(-1) + Le32(0)},
      {"song list",
       {"晴天", "ab"},
       1,
       "x",
       Le32(1) + Le32(2) + Le32(5) + kQingTian + '\0' + Le32(3) + "ab"s + '\0'},
      {"empty title",
       {"", "b"},
       0,
       "x",
       Le32(0) + Le32(2) + Le32(1) + '\0' + Le32(2) + "b"s + '\0'},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Options o;
    o.songs = k.songs;
    o.current = k.current;
    o.readyText = k.ready;
    Sim sim(o);
    RawClient c(sim.Port());
    // The count follows 'G' low byte first: 0x02 + 0x01 * 256 = 0x0102. Two different bytes are
    // used so that a swapped order would be noticed.
    ASSERT_TRUE(c.send("G\x02\x01"));
    EXPECT_EQ(c.read(k.expected.size()), k.expected);
    ExpectNothingAnsweredBefore(c);
    ASSERT_TRUE(sim.server.WaitForMessages(1));
    EXPECT_EQ(sim.server.Messages()[0].count, 0x0102);
    EXPECT_EQ(sim.server.StatusQueries(), 1u);
  }
}

TEST(BellServer, SongListAndReadyTextChangeWhileRunning) {
  Sim sim;
  RawClient c(sim.Port());
  ASSERT_TRUE(sim.server.SetSongs({"晴天"}));
  ASSERT_TRUE(sim.server.SetCurrent(0));
  ASSERT_TRUE(c.send(StatusQuery(0)));
  std::string expected = Le32(0) + Le32(1) + TextField(kQingTian);
  EXPECT_EQ(c.read(expected.size()), expected);

  // With one song, 0 is the only index in the list. The refused calls here must leave the earlier
  // state in place.
  EXPECT_FALSE(sim.server.SetCurrent(1));
  EXPECT_FALSE(sim.server.SetSongs({"ok", "😀"}));  // not in code page 936
  EXPECT_FALSE(sim.server.SetReadyText("😀"));
  EXPECT_EQ(sim.server.Player().songs.size(), 1u);

  // Emptying the list also resets the current entry to -1, so the next status reply changes from
  // the song form to the ready text form instead of naming a song that is gone.
  ASSERT_TRUE(sim.server.SetSongs({}));  // the current entry is gone
  ASSERT_TRUE(sim.server.SetReadyText("上课了"));
  ASSERT_TRUE(c.send(StatusQuery(1)));
  expected = Le32(-1) + TextField(kShangKeLe);
  EXPECT_EQ(c.read(expected.size()), expected);
}

TEST(BellServer, StartRefusesWhatTheWireCannotCarry) {
  struct Case {
    const char* name;
    Options options;
  };
  // Each case spoils one option and leaves the others at their defaults, so a refusal can be put
  // down to that option.
  std::vector<Case> cases(5);
  cases[0] = {"song", {}};
  cases[0].options.songs = {"a", "😀"};
  cases[1] = {"ready text", {}};
  cases[1].options.readyText = "😀";
  cases[2] = {"current past the list", {}};
  cases[2].options.songs = {"a"};
  // Index 1 is one past the end of a list with a single song.
  cases[2].options.current = 1;
  cases[3] = {"not an address", {}};
  cases[3].options.bindAddress = "localhost:x";
  cases[4] = {"port", {}};
  // TCP ports end at 65535; cut to 16 bits, 70000 would quietly become 4464.
  cases[4].options.port = 70000;
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Built directly, since Sim would report the expected failure as an error. The constructor
    // takes the bad options without complaint; it is Start that refuses them and says why.
    CBellServer server(k.options);
    std::string error;
    EXPECT_FALSE(server.Start(&error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(BellServer, ReadTextIsKeptAsUtf8) {
  struct Case {
    const char* name;
    std::string wire;
    std::string text;
  };
  std::string longText(300, 'x');
  // The length is 16 bits, low byte first, and includes the NUL: 2D 01 is 301, for 300 letters and
  // the NUL. Two literals are split after \x00 because a hex escape takes in all hex digits that
  // follow, and a, b and c are such digits. A text without its NUL keeps its last letter: length 2
  // with "ab" gives "ab", not "a".
  const Case cases[] = {
      {"chinese", ReadText(kShangKeLe), "上课了"},
      {"three letters",
       "Y\x04\x00"
       "abc\0"s,
       "abc"},
      {"16-bit length", "Y\x2D\x01"s + longText + '\0', longText},
      {"no NUL at the end",
       "Y\x02\x00"
       "ab"s,
       "ab"},
      {"length 0", "Y\x00\x00"s, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Sim sim;
    RawClient c(sim.Port());
    ASSERT_TRUE(c.send(k.wire));
    ExpectNothingAnsweredBefore(c);
    // The text and the helper's greeting.
    ASSERT_TRUE(sim.server.WaitForMessages(2));
    EXPECT_EQ(sim.server.Texts(), std::vector<std::string>{k.text});
    EXPECT_EQ(sim.server.Messages()[0].kind, MessageKind::ReadText);
  }
}

// Sends an upload whole, as a client does after 'K'.
void SendUpload(RawClient& c, const std::string& name, const std::string& content) {
  // The order is fixed: the name, the server's 'K', the content length as four bytes, then the
  // content. Empty content sends the length 0 and nothing after it. A failed ASSERT leaves this
  // helper but not the calling test.
  ASSERT_TRUE(c.send(UploadHead(name)));
  ASSERT_EQ(c.read(1), "K");
  ASSERT_TRUE(c.send(Le32(static_cast<int64_t>(content.size()))));
  for (size_t at = 0; at < content.size(); at += 1000)
    ASSERT_TRUE(c.send(content.substr(at, 1000)));
}

TEST(BellServer, UploadStoresTheContentByteExact) {
  TempDir dir;
  Options o;
  o.uploadDir = (dir.path / "uploads").string();
  Sim sim(o);
  RawClient c(sim.Port());
  // The sizes cover no content, exactly one piece of 1000, a last piece that is not full, and a
  // file of many pieces. The repeated name gives four upload records but three files.
  const std::pair<std::string, std::string> files[] = {
      {"empty.mp3", ""},
      {"a.mp3", RandomBytes(1000, 1)},
      {kLuYinMp3, RandomBytes(2500, 2)},
      {kLuYinMp3, RandomBytes(300000, 3)},  // replaces the one before
  };
  for (auto& [name, content] : files) SendUpload(c, name, content);
  // Finished content gets no reply of its own. Had the server counted wrongly, it would take this
  // greeting for content, or leftover content for a message, and "OK" would not come.
  ExpectNothingAnsweredBefore(c);
  ASSERT_TRUE(sim.server.WaitForMessages(5));

  fs::path uploads = dir.path / "uploads";
  EXPECT_EQ(FilesUnder(dir.path),
            (std::set<std::string>{"uploads/empty.mp3", "uploads/a.mp3", "uploads/录音.mp3"}));
  EXPECT_EQ(ReadFile(uploads / "empty.mp3"), "");
  EXPECT_EQ(ReadFile(uploads / "a.mp3"), files[1].second);
  EXPECT_EQ(ReadFile(uploads / "录音.mp3"), files[3].second);

  auto ups = sim.server.Uploads();
  ASSERT_EQ(ups.size(), 4u);
  EXPECT_EQ(ups[3].name, "录音.mp3");
  // The name travels in code page 936 but is stored, and recorded, in UTF-8.
  EXPECT_EQ(ups[3].storedName, "录音.mp3");
  EXPECT_EQ(ups[3].result, UploadResult::Stored);
  EXPECT_EQ(ups[3].length, 300000u);
  EXPECT_EQ(ups[3].received, 300000u);
  EXPECT_EQ(fs::path(ups[3].path), uploads / "录音.mp3");
}

TEST(BellServer, UploadNamesCannotLeaveTheUploadFolder) {
  struct Case {
    std::string name;    // code page 936 bytes
    std::string stored;  // UTF-8; empty: refused with 'E'
  };
  // What follows the last slash or backslash is the name: "a/../../b" gives "b". If nothing, "."
  // or ".." remains, as with "dir/" or "a/..", the upload is refused. Both names with 乗 end up in
  // the same file, the later replacing the earlier.
  const Case cases[] = {
      {"../x", "x"},
      {"a/../../b", "b"},
      {"C:\\x\\y.mp3", "y.mp3"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\z", "z"},
      {"..\\..", ""},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"a/..", ""},
      {"dir/", ""},
      {"C:\\", ""},
      {".partial-abc", ""},
      {std::string(256, 'n'), ""},  // longer than a file name can be
      // The trail byte of 乗 is a backslash: the name is split as text, not as bytes.
      {"\x81\x5C.mp3", "乗.mp3"},
      {"d\\\x81\x5C.mp3", "乗.mp3"},
  };
  TempDir dir;
  Options o;
  // The upload folder lies two levels below the temporary one, so a name that climbed one or two
  // levels would leave its file where the listing of dir.path below finds it.
  o.uploadDir = (dir.path / "in" / "uploads").string();
  Sim sim(o);
  RawClient c(sim.Port());
  std::set<std::string> expectedFiles;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.stored.empty()) {
      ASSERT_TRUE(c.send(UploadHead(k.name)));
      EXPECT_EQ(c.read(1), "E");
      // The client sends nothing more after 'E', and the connection goes on.
      ExpectNothingAnsweredBefore(c);
    } else {
      SendUpload(c, k.name, "content of " + k.stored);
      ExpectNothingAnsweredBefore(c);
      expectedFiles.insert("in/uploads/" + k.stored);
      EXPECT_EQ(ReadFile(dir.path / "in" / "uploads" / k.stored), "content of " + k.stored);
    }
  }
  // Each case is one upload and one greeting, whether the upload was stored or refused.
  ASSERT_TRUE(sim.server.WaitForMessages(2 * std::size(cases)));
  EXPECT_EQ(FilesUnder(dir.path), expectedFiles);
  for (const auto& up : sim.server.Uploads()) {
    if (up.storedName.empty()) {
      EXPECT_EQ(up.result, UploadResult::Refused) << up.name;
    }
  }
}

TEST(BellServer, UploadRepliesAsScriptedAndReadsNothingMore) {
  // The name is acceptable, so the scripted byte alone decides. Anything but 'K' counts as a
  // refusal, even a NUL, which still goes out as one byte.
  for (char reply : {'E', 'X', '\0'}) {
    SCOPED_TRACE(static_cast<int>(reply));
    TempDir dir;
    Options o;
    o.uploadDir = dir.path.string();
    o.script.uploadReply = reply;
    Sim sim(o);
    RawClient c(sim.Port());
    ASSERT_TRUE(c.send(UploadHead("a.mp3")));
    EXPECT_EQ(c.read(1), std::string(1, reply));
    // After a refusal the client sends no length and no content. A server that waited for them
    // would swallow this greeting.
    ExpectNothingAnsweredBefore(c);
    ASSERT_TRUE(sim.server.WaitForMessages(2));
    auto ups = sim.server.Uploads();
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].result, UploadResult::Refused);
    EXPECT_EQ(ups[0].reply, reply);
    EXPECT_TRUE(FilesUnder(dir.path).empty());
  }
}

// The client sees a normal upload: 'K' is answered and all the content is read off the connection,
// or the next message would start in the middle of it. Just the file is left out.
TEST(BellServer, UploadWithoutStoringCountsTheContent) {
  TempDir dir;
  Options o;
  o.uploadDir = dir.path.string();
  o.storeUploads = false;
  Sim sim(o);
  RawClient c(sim.Port());
  SendUpload(c, "big.mp3", RandomBytes(123456, 4));
  ExpectNothingAnsweredBefore(c);
  ASSERT_TRUE(sim.server.WaitForMessages(2));
  auto ups = sim.server.Uploads();
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].result, UploadResult::Discarded);
  EXPECT_EQ(ups[0].received, 123456u);
  EXPECT_TRUE(FilesUnder(dir.path).empty());
}

TEST(BellServer, UploadCutShortKeepsNothing) {
  for (bool hangUp : {false, true}) {
    SCOPED_TRACE(hangUp ? "client closes" : "client stalls");
    TempDir dir;
    fs::create_directories(dir.path);
    // An existing file under the same name shows whether content reaches its final place before it
    // is complete.
    std::ofstream(dir.path / "a.mp3") << "the old file";
    Options o;
    o.uploadDir = dir.path.string();
    o.script.stallTimeout = 200ms;
    Sim sim(o);
    {
      // The inner scope destroys the client, which closes the connection in the case where the
      // client hangs up. In the other case the client stays and waits for the server to give up.
      RawClient c(sim.Port());
      ASSERT_TRUE(c.send(UploadHead("a.mp3")));
      ASSERT_EQ(c.read(1), "K");
      // Announces 5000 bytes and sends 3000, so the server is left waiting for 2000 more.
      ASSERT_TRUE(c.send(Le32(5000) + std::string(3000, 'x')));
      if (!hangUp) {
        EXPECT_TRUE(c.closedWithoutData(5s));
      }
    }
    ASSERT_TRUE(sim.server.WaitForClosed(1));
    auto ups = sim.server.Uploads();
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].result, UploadResult::Incomplete);
    EXPECT_EQ(ups[0].received, 3000u);
    // A connection that ends inside a message is recorded as Stalled too, so this reason does not
    // tell a hang-up from a timeout.
    EXPECT_EQ(sim.server.Clients()[0].closed, CloseReason::Stalled);
    // The earlier file stands and no piece of the cut one is left.
    EXPECT_EQ(FilesUnder(dir.path), std::set<std::string>{"a.mp3"});
    EXPECT_EQ(ReadFile(dir.path / "a.mp3"), "the old file");
  }
}

TEST(BellServer, SilentServerCarriesOutButAnswersNothing) {
  TempDir dir;
  Options o;
  o.uploadDir = dir.path.string();
  o.script.silent = true;
  Sim sim(o);
  RawClient c(sim.Port());
  // All five messages go out together, since there are no replies to wait for. An upload without
  // its 'K' has no content following, so its head is a complete message here.
  ASSERT_TRUE(
      c.send("TOLQ"s + Command(1, 1) + StatusQuery(0) + ReadText("abc") + UploadHead("a.mp3")));
  ASSERT_TRUE(sim.server.WaitForMessages(5));
  EXPECT_EQ(sim.server.Player().schedule, 1);
  EXPECT_EQ(sim.server.Texts(), std::vector<std::string>{"abc"});
  EXPECT_EQ(sim.server.Uploads().at(0).result, UploadResult::Silent);
  // A default script answers again, and it takes effect on the connection already open. As the
  // next bytes read are "OK", none of the five messages was answered late.
  Script answering;
  sim.server.SetScript(answering);
  ExpectNothingAnsweredBefore(c);
  auto m = sim.server.Messages();
  // Stops one short of the end, because the last greeting was answered under the new script.
  for (size_t i = 0; i + 1 < m.size(); ++i) EXPECT_EQ(m[i].reply, "") << m[i].line;
}

TEST(BellServer, DropAfterClosesAtTheScriptedMessageUnanswered) {
  struct Case {
    const char* name;
    int dropAfter;
    std::string before;  // answered messages and their replies come first
    std::string beforeReply;
    std::string dropped;
  };
  // dropAfter counts messages from 1 and names the one that is dropped: with 3, the greeting and
  // the volume command are handled and the text closes the connection. Messages without a reply
  // count as well.
  const Case cases[] = {
      {"greeting", 1, "", "", "TOLQ"},
      {"switch", 2, "TOLQ", "OK", Command(1, 1)},
      {"status", 2, "TOLQ", "OK", StatusQuery(0)},
      {"text", 3, "TOLQ"s + Command(4, 5), "OK", ReadText("abc")},
      {"upload", 2, "TOLQ", "OK", UploadHead("a.mp3")},
      {"command", 2, Command(4, 3), "", Command(4, 3)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir dir;
    Options o;
    o.uploadDir = dir.path.string();
    o.script.dropAfter = k.dropAfter;
    Sim sim(o);
    RawClient c(sim.Port());
    ASSERT_TRUE(c.send(k.before));
    EXPECT_EQ(c.read(k.beforeReply.size()), k.beforeReply);
    // In the "command" case the first message is not answered, so without this wait the snapshot
    // could be taken before it was carried out, and its effect would look like that of the dropped
    // one.
    ASSERT_TRUE(sim.server.WaitForMessages(static_cast<uint64_t>(k.dropAfter - 1)));
    auto stateBefore = sim.server.Player();
    ASSERT_TRUE(c.send(k.dropped));
    EXPECT_TRUE(c.closedWithoutData());
    ASSERT_TRUE(sim.server.WaitForClosed(1));
    auto r = sim.server.GetRecord();
    // The dropped message is still recorded, with a flag, although it has no effect and no reply.
    ASSERT_EQ(r.messages.size(), static_cast<size_t>(k.dropAfter));
    EXPECT_TRUE(r.messages.back().dropped);
    EXPECT_EQ(r.clients.at(0).closed, CloseReason::Dropped);
    // Not carried out.
    EXPECT_EQ(r.player.schedule, stateBefore.schedule);
    EXPECT_EQ(r.player.current, stateBefore.current);
    EXPECT_TRUE(r.texts.empty());
    EXPECT_TRUE(r.uploads.empty());
    EXPECT_EQ(r.statusQueries, 0u);
    EXPECT_TRUE(FilesUnder(dir.path).empty());
  }
  // The count is per connection: a second connection is answered again.
  Script script;
  // A count shared by all connections would already be past 2 when the second one greets, and that
  // greeting would not be answered as the first one was.
  script.dropAfter = 2;
  Sim sim(WithScript(script));
  for (int i = 0; i < 2; ++i) {
    RawClient c(sim.Port());
    ASSERT_TRUE(c.send("TOLQ"));
    EXPECT_EQ(c.read(2), "OK");
    ASSERT_TRUE(c.send("TOLQ"));
    EXPECT_TRUE(c.closedWithoutData());
  }
}

// The server closes its own end on "QQQ" and sends nothing first. The reason Left keeps this apart
// from a connection that just broke off.
TEST(BellServer, LeaveClosesTheConnection) {
  Sim sim;
  RawClient c(sim.Port());
  ASSERT_TRUE(c.send("TOLQ"));
  ASSERT_EQ(c.read(2), "OK");
  ASSERT_TRUE(c.send("QQQ"));
  EXPECT_TRUE(c.closedWithoutData());
  ASSERT_TRUE(sim.server.WaitForClosed(1));
  EXPECT_EQ(sim.server.Messages().back().kind, MessageKind::Leave);
  EXPECT_EQ(sim.server.Clients()[0].closed, CloseReason::Left);
}

TEST(BellServer, TwoClientsAreServedAtOnce) {
  TempDir dir;
  Options o;
  o.uploadDir = dir.path.string();
  o.script.switchReplies[2] = "E2";
  Sim sim(o);
  RawClient a(sim.Port());
  RawClient b(sim.Port());
  ASSERT_TRUE(a.send("TOLQ"));
  ASSERT_TRUE(b.send("TOLQ"));
  EXPECT_EQ(a.read(2), "OK");
  EXPECT_EQ(b.read(2), "OK");
  // a stops half-way through a command; b is served all the same.
  ASSERT_TRUE(a.send("S\x01"));
  ASSERT_TRUE(b.send(Command(1, 2)));
  // "E2" leaves the schedule unchanged, so the value 1 checked at the end comes from a's command
  // alone.
  EXPECT_EQ(b.read(2), "E2");
  ASSERT_TRUE(b.send(ReadText(kShangKeLe)));
  ASSERT_TRUE(b.send(StatusQuery(0)));
  std::string status = Le32(-1) + TextField(kShangKeLingSheng);
  EXPECT_EQ(b.read(status.size()), status);
  ASSERT_TRUE(a.send(std::string(1, '\x01')));
  EXPECT_EQ(a.read(2), "OK");
  SendUpload(a, kLuYinMp3, std::string(12345, 'a'));
  ASSERT_TRUE(a.send("QQQ"));
  EXPECT_TRUE(a.closedWithoutData());
  ExpectNothingAnsweredBefore(b);

  // a sends a greeting, a command, an upload and a leave; b a greeting, a command, a text, a
  // status query and the helper's greeting: 4 + 5 = 9.
  ASSERT_TRUE(sim.server.WaitForMessages(9));
  auto r = sim.server.GetRecord();
  EXPECT_EQ(r.player.schedule, 1);
  EXPECT_EQ(r.texts, std::vector<std::string>{"上课了"});
  ASSERT_EQ(r.clients.size(), 2u);
  EXPECT_EQ(r.clients[0].closed, CloseReason::Left);
  EXPECT_EQ(r.clients[1].closed, CloseReason::Open);
  // One readable line per message.
  std::vector<std::string> lines;
  for (const auto& m : r.messages) lines.push_back(m.line);
  // The lines are searched for and not compared by position, because messages of different clients
  // may be recorded in either order.
  for (const char* expected :
       {"[client 1] Greeting -> OK", "[client 2] SwitchSchedule 2 (临时) -> E2",
        "[client 2] ReadText \"上课了\"", "[client 1] SwitchSchedule 1 (雨天) -> OK",
        "[client 1] Upload 录音.mp3 12345 bytes stored", "[client 1] Leave"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  }
}

TEST(BellServer, MalformedInputClosesThatClientOnly) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // A name length of 0 is malformed, unlike an empty name, whose length still counts the NUL and
  // which is politely refused with 'E'. The length 0xFFFFFFFF would be -1 if read as signed and so
  // pass a check for too large a value.
  const Case cases[] = {
      {"unknown first byte", "z"},
      {"NUL first", "\0"s},
      {"broken greeting", "TOLX"},
      {"broken leave", "QQX"},
      {"broken upload", "UPX"},
      {"upload name length 0", "UPF"s + Le32(0)},
      {"upload name length over the bound", "UPF"s + Le32(bellsim::kMaxUploadNameLength + 1)},
      {"upload name length 0xFFFFFFFF", "UPF"s + Le32(0xFFFFFFFF)},
  };
  Sim sim;
  RawClient good(sim.Port());
  ASSERT_TRUE(good.send("TOLQ"));
  ASSERT_EQ(good.read(2), "OK");
  uint64_t closed = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RawClient bad(sim.Port());
    ASSERT_TRUE(bad.send("TOLQ"));
    ASSERT_EQ(bad.read(2), "OK");
    ASSERT_TRUE(bad.send(k.bytes));
    EXPECT_TRUE(bad.closedWithoutData());
    // The total of closed connections grows by one per case, so waiting for the next number makes
    // sure that the last client record is this case's, with its reason filled in.
    ASSERT_TRUE(sim.server.WaitForClosed(++closed));
    EXPECT_EQ(sim.server.Clients().back().closed, CloseReason::Malformed);
    // The other client goes on.
    ASSERT_TRUE(good.send(Command(1, 0)));
    EXPECT_EQ(good.read(2), "OK");
  }
  // The longest name allowed is read and answered (refused: too long for a file name).
  RawClient edge(sim.Port());
  // One letter less than the bound, as the NUL takes the last place. This marks the border between
  // the two outcomes: at the bound a reply and an open connection, one more and the connection is
  // closed.
  ASSERT_TRUE(edge.send(UploadHead(std::string(bellsim::kMaxUploadNameLength - 1, 'n'))));
  EXPECT_EQ(edge.read(1), "E");
  ExpectNothingAnsweredBefore(edge);
}

TEST(BellServer, HalfSentMessageTimesOutButAnIdleClientDoesNot) {
  Script script;
  script.stallTimeout = 150ms;
  Sim sim(WithScript(script));
  RawClient idle(sim.Port());
  // Each part breaks off at a different point: before the argument, before the count, in the text,
  // in the greeting, in the upload's name length and in its name. The "Y" literal is split so that
  // a and b are not read as digits of the hex escape.
  for (const std::string& part : {"S\x01"s, "G"s,
                                  "Y\x05\x00"
                                  "ab"s,
                                  "TO"s, "UPF\x03\x00"s, "UPF"s + Le32(10) + "abc"}) {
    SCOPED_TRACE(part);
    RawClient c(sim.Port());
    auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.send(part));
    EXPECT_TRUE(c.closedWithoutData(5s));
    // A little less than the limit of 150 ms, to leave room for timer rounding. The lower bound
    // catches a server that closes at once instead of waiting for the rest.
    EXPECT_GE(std::chrono::steady_clock::now() - began, 140ms);
  }
  auto r = sim.server.GetRecord();
  for (const auto& client : r.clients) {
    // Client 1 is the idle one: ids follow the order of connecting, and it came first.
    if (client.id != 1) {
      EXPECT_EQ(client.closed, CloseReason::Stalled) << client.detail;
    }
  }
  // Idle for far longer than the stall limit between messages: still served.
  ASSERT_TRUE(idle.send("TOLQ"));
  // It has waited through six timeouts, close to a second. It had not sent a byte yet, so this
  // also relies on the separate first-byte limit being longer than the loop.
  EXPECT_EQ(idle.read(2), "OK");
}

TEST(BellServer, AClientThatReadsNoRepliesIsClosedAfterTheStallLimit) {
  Options o;
  // One status reply is 4 + 4 + 2000 * (4 + 101) = 210008 bytes, so a hundred are far more than
  // the socket buffers hold and the server's sending has to come to a halt.
  o.songs.assign(2000, std::string(100, 'x'));
  o.current = 0;
  o.script.stallTimeout = 200ms;
  Sim sim(o);
  RawClient other(sim.Port());
  RawClient stuck(sim.Port());
  // About 20 MB of status replies that are never read.
  std::string queries;
  for (int i = 0; i < 100; ++i) queries += StatusQuery(0);
  // The queries are three bytes each, 300 in all, so this send finishes even though the client
  // reads nothing.
  ASSERT_TRUE(stuck.send(queries));
  ASSERT_TRUE(sim.server.WaitFor([](const bellsim::Record& r) {
    return r.clients.size() == 2 && r.clients[1].closed != CloseReason::Open;
  }));
  EXPECT_EQ(sim.server.Clients()[1].closed, CloseReason::SendFailed);
  // The long reply is recorded by its length and its beginning.
  auto m = sim.server.Messages();
  ASSERT_FALSE(m.empty());
  // The first record belongs to the stuck client, because the other one has sent nothing so far.
  // The full length is kept while the stored bytes are cut, which bounds the memory a long reply
  // takes in the record.
  EXPECT_EQ(m[0].replyLength, 4u + 4u + 2000u * (4u + 101u));
  EXPECT_EQ(m[0].reply.size(), bellsim::kMaxRecordedReply);
  ASSERT_TRUE(other.send("TOLQ"));
  EXPECT_EQ(other.read(2), "OK");
}

TEST(BellServer, ClientsBeyondTheLimitAreClosed) {
  Options o;
  o.maxClients = 1;
  Sim sim(o);
  RawClient first(sim.Port());
  ASSERT_TRUE(first.send("TOLQ"));
  ASSERT_EQ(first.read(2), "OK");
  RawClient second(sim.Port());
  EXPECT_TRUE(second.closedWithoutData());
  ASSERT_TRUE(first.send("QQQ"));
  // The second client, turned away, and the first, which left. Without this wait the third could
  // arrive while the only place is still taken and be turned away too.
  ASSERT_TRUE(sim.server.WaitForClosed(2));
  RawClient third(sim.Port());
  ASSERT_TRUE(third.send("TOLQ"));
  EXPECT_EQ(third.read(2), "OK");
  auto clients = sim.server.Clients();
  ASSERT_EQ(clients.size(), 3u);
  EXPECT_EQ(clients[1].closed, CloseReason::TooManyClients);
}

// 32 connections that never send a byte do not lock the remotes out: one
// address holds at most half the places, and a newcomer finding no room
// takes the place of the oldest connection that has not spoken. A real
// remote is served at once, and the idle ones are closed for it.
TEST(BellServer, IdleConnectionsCannotLockTheRemotesOut) {
  Sim sim;  // 32 places, the first byte awaited 10 s
  // Held by pointer so that the connections stay open in the vector until the test ends.
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 32; ++i) idle.push_back(std::make_unique<RawClient>(sim.Port()));
  // connections counts all that were accepted, including those closed since; at most 16 of these
  // 32 can still be open. Waiting here makes the remote the 33rd to arrive.
  ASSERT_TRUE(sim.server.WaitFor([](const bellsim::Record& r) { return r.connections == 32; }));
  const auto began = std::chrono::steady_clock::now();
  RawClient remote(sim.Port());
  ASSERT_TRUE(remote.send("TOLQ"));
  EXPECT_EQ(remote.read(2, 2s), "OK");
  ASSERT_TRUE(remote.send(StatusQuery(0)));
  // Eight bytes cover the current entry and the length that follows it; the rest of the reply is
  // left unread.
  EXPECT_EQ(remote.read(8, 2s).size(), 8u);
  // Far below the 10 s for the first byte, so the place was freed by displacing a connection and
  // not by one timing out.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
  // The first 16 idle connections were displaced by the next 16 and the
  // remote; none of them was refused.
  EXPECT_TRUE(idle[0]->closedWithoutData(1s));
  // Number 17 to arrive displaces idle[0], and so on until number 32 displaces idle[15]. The
  // remote then takes the place of idle[16], the oldest left, which makes 17 displaced.
  EXPECT_TRUE(idle[16]->closedWithoutData(1s));
  EXPECT_TRUE(sim.server.WaitFor([](const bellsim::Record& r) {
    return std::count_if(r.clients.begin(), r.clients.end(), [](const bellsim::Client& c) {
             return c.closed == CloseReason::Displaced;
           }) == 17;
  }));
  for (const auto& c : sim.server.Clients())
    EXPECT_NE(c.closed, CloseReason::TooManyClients) << c.id;
}

// A connection that sends nothing after connecting is closed; one that
// greeted may stay idle between messages as long as it likes.
TEST(BellServer, AConnectionThatNeverSpeaksIsClosed) {
  Options o;
  o.firstByteTimeout = 300ms;
  Sim sim(o);
  RawClient silent(sim.Port());
  RawClient greeted(sim.Port());
  ASSERT_TRUE(greeted.send("TOLQ"));
  ASSERT_EQ(greeted.read(2), "OK");
  // Taken after both connections are up and one greeting is answered, so part of the silent
  // client's 300 ms has already gone by. That is why 250 ms is the lower bound.
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(silent.closedWithoutData(2s));
  EXPECT_GE(std::chrono::steady_clock::now() - began, 250ms);
  // Longer than the first-byte limit, so the greeted client would be closed by now if that limit
  // applied between messages as well.
  std::this_thread::sleep_for(400ms);
  ExpectNothingAnsweredBefore(greeted);
  auto clients = sim.server.Clients();
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_EQ(clients[0].closed, CloseReason::Idle);
  EXPECT_EQ(clients[1].closed, CloseReason::Open);
}

// Connections that have spoken keep their places: a newcomer from an
// address at its share is refused rather than displacing one of them.
TEST(BellServer, ConnectionsThatSpokeAreNeverDisplaced) {
  Options o;
  // Two of the four places stay free, so the third client is turned away because of its address's
  // share and not because the server is full.
  o.maxClients = 4;
  o.maxClientsPerAddress = 2;
  Sim sim(o);
  RawClient a(sim.Port());
  RawClient b(sim.Port());
  for (RawClient* c : {&a, &b}) {
    ASSERT_TRUE(c->send("TOLQ"));
    ASSERT_EQ(c->read(2), "OK");
  }
  RawClient third(sim.Port());
  EXPECT_TRUE(third.closedWithoutData());
  ExpectNothingAnsweredBefore(a);
  ExpectNothingAnsweredBefore(b);
  EXPECT_EQ(sim.server.Clients()[2].closed, CloseReason::TooManyClients);
}

TEST(BellServer, StopClosesConnectedClientsAndLogs) {
  // The log and its mutex are declared before the server and so outlive it; the callback uses both
  // by reference and may be called from the server's threads.
  std::vector<std::string> log;
  std::mutex logMutex;
  Options o;
  o.log = [&](const std::string& line) {
    std::lock_guard lock(logMutex);
    log.push_back(line);
  };
  // Held by pointer so that the test can destroy the server midway and look at what is left on
  // disk.
  auto server = std::make_unique<CBellServer>(o);
  ASSERT_TRUE(server->Start());
  RawClient a(server->Port());
  RawClient b(server->Port());
  ASSERT_TRUE(a.send("TOLQ"));
  ASSERT_EQ(a.read(2), "OK");
  ASSERT_TRUE(b.send("S"));  // half a message
  // b's half message gets no reply, so nothing else shows that b has been accepted. If Stop came
  // first, b might be missing from the records checked below.
  ASSERT_TRUE(server->WaitFor([](const bellsim::Record& r) { return r.connections == 2; }));
  // Both values are read while the server still exists. No upload folder was set in the options,
  // so the server made one of its own.
  std::string uploadDir = server->UploadDir();
  int port = server->Port();
  EXPECT_TRUE(fs::is_directory(uploadDir));
  auto began = std::chrono::steady_clock::now();
  // One client is idle and the other is in the middle of a message; neither may hold the server
  // up.
  server->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  EXPECT_TRUE(a.closedWithoutData(1s));
  EXPECT_TRUE(b.closedWithoutData(1s));
  // The records can still be read after Stop, but must be read before reset destroys the server.
  for (const auto& c : server->Clients()) EXPECT_EQ(c.closed, CloseReason::ServerStopped);
  server.reset();
  EXPECT_FALSE(fs::exists(uploadDir));  // its own temporary folder goes with it

  std::lock_guard lock(logMutex);
  // A fatal check, because log[0] on an empty vector would be undefined behaviour.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "bellsim listening on 127.0.0.1:" + std::to_string(port));
  EXPECT_NE(std::find(log.begin(), log.end(), "[client 1] Greeting -> OK"), log.end());
}

TEST(BellServer, LogLinesStayOnOneLine) {
  // Locals are destroyed in reverse order, so the server further down goes before the log and
  // mutex that its callback refers to.
  std::vector<std::string> log;
  std::mutex logMutex;
  TempDir dir;
  Options o;
  o.uploadDir = dir.path.string();
  o.log = [&](const std::string& line) {
    std::lock_guard lock(logMutex);
    log.push_back(line);
  };
  Sim sim(o);
  RawClient c(sim.Port());
  ASSERT_TRUE(c.send(ReadText("a\nb\"\x01")));
  // CR and LF are allowed in a file name here, so the upload is accepted and its log line has to
  // show the name without breaking.
  ASSERT_TRUE(c.send(UploadHead("x\r\n")));
  EXPECT_EQ(c.read(1), "K");
  // A length of 0 completes the upload at once, so it is recorded and logged with no content to
  // send.
  ASSERT_TRUE(c.send(Le32(0)));
  ExpectNothingAnsweredBefore(c);
  // The text, the upload and the greeting. The log is read after this wait and under the lock, as
  // the server is still running.
  ASSERT_TRUE(sim.server.WaitForMessages(3));
  std::lock_guard lock(logMutex);
  for (const auto& line : log) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
  // A control byte becomes \x and two capital hex digits, and a quote gets a backslash so that the
  // end of the quoted text stays clear: the line feed is written as \x0A and the byte 1 as \x01.
  EXPECT_NE(std::find(log.begin(), log.end(), "[client 1] ReadText \"a\\x0Ab\\\"\\x01\""),
            log.end());
}

}  // namespace
