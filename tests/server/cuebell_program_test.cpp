// The cuebell program as a school would run it, without sound ("--device
// null" plays in real time into nothing): its command line, the
// timetables it accepts and refuses, the song list's bytes, uploads and the
// names and disks that refuse them.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <ctime>

#include "cuebell_process.h"
#include "every_day.h"
#include "platform/codepage/codepage.h"
#include "schedule/zxb_writer.h"
#include "server/song_folder.h"
#include "server/upload_store.h"
#include "tests/support/raw_client.h"

namespace {

using namespace cuebell_test;
using cue_test::Command;
using cue_test::Le32;
using cue_test::RawClient;
using cue_test::StatusQuery;
using cue_test::UploadHead;

std::string Gbk(const std::string& utf8) { return *codepage::Utf8ToAnsi(utf8); }

// A timetable with one automatic item on every weekday.
std::string OneItemZxb(int startSeconds, const std::u16string& fileName) {
  const CZxb zxb = EveryDay({{startSeconds, u"测试铃", fileName}});
  std::string bytes;
  ZxbFileBytes(zxb, bytes);
  return bytes;
}

class CuebellProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    data = folder.path / "data";
    fs::create_directories(data / "music");
  }
  void Start() {
    ASSERT_TRUE(server.Start(folder.path, {"--data", data.string(), "--device", "null"}));
  }
  std::string Exchange(const std::string& send, size_t replyBytes) {
    RawClient c(server.Port());
    if (!c.send("TOLQ") || c.read(2) != "OK" || !c.send(send)) return "no connection";
    std::string reply = c.read(replyBytes);
    c.send("QQQ");
    return reply;
  }

  TempFolder folder;
  fs::path data;
  CuebellProcess server;
};

TEST(CuebellCommandLine, HelpVersionAndBadUsage) {
  TempFolder t;
  const std::string out = (t.path / "out").string(), err = (t.path / "err").string();
  EXPECT_EQ(RunProgram({CUEBELL_PATH, "--help"}, out, err), 0);
  EXPECT_NE(ReadWhole(out).find("usage: cuebell [--config FILE]"), std::string::npos);
  EXPECT_EQ(RunProgram({CUEBELL_PATH, "--version"}, out, err), 0);
  EXPECT_EQ(ReadWhole(out).rfind("cuebell ", 0), 0u);
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"}, {"--port"}, {"--port", "x"}, {"--port", "70000"}, {"--data="}, {"extra"}};
  for (const auto& args : bad) {
    std::vector<std::string> argv = {CUEBELL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(RunProgram(argv, out, err), 2) << args[0];
  }
  EXPECT_NE(ReadWhole(err).find("cuebell: unknown option --bogus"), std::string::npos);
  // A missing settings file named on the command line is an error, not a default.
  EXPECT_EQ(RunProgram({CUEBELL_PATH, "--config", (t.path / "none.ini").string()}, out, err), 1);
}

TEST_F(CuebellProgram, SwitchScheduleTellsMissingEmptyAndDamagedTimetables) {
  Start();
  const std::string good = OneItemZxb(3600, u"x.wav");
  std::string emptyDays = std::string("ZXB\0", 4) + Le32(1) + '\0';
  for (int d = 0; d < 7; ++d) emptyDays += Le32(0);
  struct Case {
    const char* what;
    std::string bytes;  // empty: no file
    bool folder;
    std::string reply;
  };
  const Case cases[] = {
      {"missing", "", false, "E1"},
      {"no item on any day", emptyDays, false, "E1"},
      {"not a timetable", "ZXBX" + good.substr(4), false, "E2"},
      {"cut off inside an item", good.substr(0, good.size() - 20), false, "E2"},
      {"shorter than the signature", "ZX", false, "E2"},
      {"a folder of that name", "", true, "E2"},
      {"good", good, false, "OK"},
  };
  const fs::path file = data / "临时.zxb";
  for (const Case& k : cases) {
    std::error_code ec;
    fs::remove_all(file, ec);
    if (k.folder) fs::create_directory(file);
    if (!k.bytes.empty()) WriteWhole(file, k.bytes);
    EXPECT_EQ(Exchange(Command(1, 2), 2), k.reply) << k.what;
  }
  // Indexes 3 and 4 stop and start the timetable and answer nothing.
  EXPECT_EQ(Exchange(Command(1, 3) + Command(1, 0), 2), "E1");
  EXPECT_TRUE(server.WaitForLog("SwitchSchedule 3 (停止) -> timetable stopped"));
  EXPECT_TRUE(server.WaitForLog("SwitchSchedule 2 (临时) -> E2, 临时.zxb cannot be read"));
}

TEST_F(CuebellProgram, StatusListsTheMusicFolderInNameOrderInCodePage936) {
  WriteWhole(data / "music" / "a.wav", SineWav(1000, 3));
  for (const char* name : {"b.mp3", "晴天.ogg", "readme.txt", ".hidden.mp3", "c.FLAC"})
    WriteWhole(data / "music" / name, "x");
  fs::create_directory(data / "music" / "dir.mp3");
  Start();
  // Nothing plays yet: -1 and no item held ready.
  EXPECT_EQ(Exchange(StatusQuery(0), 8), Le32(0xFFFFFFFF) + Le32(0));
  const std::string list = Le32(0) + Le32(4) + Le32(6) + std::string("a.wav\0", 6) + Le32(6) +
                           std::string("b.mp3\0", 6) + Le32(7) + std::string("c.FLAC\0", 7) +
                           Le32(9) + Gbk("晴天.ogg") + '\0';
  EXPECT_EQ(Exchange(Command(5, 0) + StatusQuery(0), list.size()), list);
  EXPECT_TRUE(server.WaitForLog("PlaySongListEntry 0 -> current 0 \"a.wav\""));
  // PlayerControl: next moves through the list, volume steps and mutes.
  EXPECT_EQ(Exchange(Command(4, 3) + StatusQuery(4), 4), Le32(1));
  Exchange(Command(4, 6) + Command(4, 7), 0);
  EXPECT_TRUE(server.WaitForLog("PlayerControl 7 Mute -> volume 70, muted"));
  EXPECT_EQ(Exchange(Command(4, 4) + StatusQuery(4), 8), Le32(0xFFFFFFFF) + Le32(0));
}

// A settings file saved in UTF-8 by a Linux editor that names only the
// server's own keys is still read as UTF-8: the music folder it names is
// the one listed.
TEST_F(CuebellProgram, AUtf8SettingsFileNamingOnlyTheServersKeysIsReadAsUtf8) {
  const fs::path music = folder.path / "音乐";
  fs::create_directories(music);
  WriteWhole(music / "国歌.wav", SineWav(1000, 1));
  WriteWhole(folder.path / "cuebell.ini", "音乐文件夹=" + music.string() + "\n");
  ASSERT_TRUE(server.Start(folder.path, {"--data", data.string(), "--device", "null", "--config",
                                         (folder.path / "cuebell.ini").string()}));
  const std::string name = Gbk("国歌.wav");
  const std::string list =
      Le32(0) + Le32(1) + Le32(static_cast<uint32_t>(name.size() + 1)) + name + '\0';
  EXPECT_EQ(Exchange(Command(5, 0) + StatusQuery(0), list.size()), list);
}

TEST_F(CuebellProgram, AnUploadIsStoredUnderItsNameAndBecomesTheItemPlaying) {
  Start();
  const std::string wav = SineWav(1000, 2);
  RawClient c(server.Port());
  ASSERT_TRUE(c.send("TOLQ"));
  ASSERT_EQ(c.read(2), "OK");
  ASSERT_TRUE(c.send(UploadHead(Gbk("上课铃.wav"))));
  ASSERT_EQ(c.read(1), "K");
  ASSERT_TRUE(c.send(Le32(static_cast<uint32_t>(wav.size()))));
  for (size_t at = 0; at < wav.size(); at += 1000) ASSERT_TRUE(c.send(wav.substr(at, 1000)));
  ASSERT_TRUE(c.send(StatusQuery(0)));
  const std::string label = Gbk("上课铃.wav");
  EXPECT_EQ(c.read(8 + label.size() + 1),
            Le32(0xFFFFFFFF) + Le32(static_cast<uint32_t>(label.size() + 1)) + label + '\0');
  EXPECT_EQ(ReadWhole(data / "uploads" / "上课铃.wav"), wav);
  EXPECT_TRUE(server.WaitForLog("bytes stored, playing \"上课铃.wav\""));
}

TEST_F(CuebellProgram, UploadNamesThatCouldLeaveTheFolderAreRefused) {
  Start();
  const std::string names[] = {"../evil.wav", "a/b.wav",       "a\\b.wav", "CON.wav",
                               "lpt1",        "COM0.mp3",      "conin$",   ".hidden.wav",
                               "a.wav.",      "tab\there.wav", "",         std::string(260, 'a')};
  for (const std::string& name : names) {
    EXPECT_EQ(Exchange(UploadHead(name), 1), "E") << name;
  }
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(folder.path))
    if (e.is_regular_file() && e.path().filename() != "cuebell.log") left.push_back(e.path());
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_TRUE(server.WaitForLog("-> E (device name)"));
  // The name check is also its own: the longest name passes, a byte more fails.
  std::string why;
  EXPECT_TRUE(cuebell::CheckUploadName(std::string(259, 'a'), why));
  EXPECT_FALSE(cuebell::CheckUploadName(std::string(260, 'a'), why));
  EXPECT_FALSE(cuebell::CheckUploadName(std::string("\x81\x5C", 2), why)) << "trail byte 0x5C";
}

TEST_F(CuebellProgram, AFullDiskKeepsNothingPartialAndTheServerGoesOn) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs for the uploads needs root";
  const fs::path uploads = data / "uploads";
  fs::create_directories(uploads);
  ASSERT_EQ(mount("tmpfs", uploads.c_str(), "tmpfs", 0, "size=64k,nr_inodes=8"), 0);
  struct Unmount {
    fs::path p;
    ~Unmount() { umount2(p.c_str(), MNT_DETACH); }
  } unmount{uploads};
  Start();
  // Room for the file but not for its content: 'K', then nothing kept.
  const std::string big(300000, 'z');
  RawClient c(server.Port());
  ASSERT_TRUE(c.send("TOLQ"));
  ASSERT_EQ(c.read(2), "OK");
  ASSERT_TRUE(c.send(UploadHead("big.wav")));
  ASSERT_EQ(c.read(1), "K");
  ASSERT_TRUE(c.send(Le32(static_cast<uint32_t>(big.size())) + big));
  EXPECT_TRUE(server.WaitForLog("could not be stored (No space left on device), nothing kept"));
  EXPECT_TRUE(fs::is_empty(uploads));
  // No room for a file at all: 'E' at once.
  for (int i = 0; i < 16; ++i) WriteWhole(uploads / ("f" + std::to_string(i)), "");
  ASSERT_TRUE(c.send(UploadHead("next.wav")));
  EXPECT_EQ(c.read(1), "E");
  ASSERT_TRUE(c.send(Command(1, 0)));
  EXPECT_EQ(c.read(2), "E1");
}

TEST(CuebellNames, SongNamesInCodePage936WithinTheRemotesBuffers) {
  using cuebell::NameForRemotes;
  EXPECT_EQ(NameForRemotes("晴天.mp3"), Gbk("晴天.mp3"));
  EXPECT_EQ(NameForRemotes("a😀b.mp3"), "a?b.mp3");  // no such character in code page 936
  EXPECT_EQ(NameForRemotes(std::string(300, 'x')).size(), 259u);
  const std::string cut = NameForRemotes("a" + std::string("晴天晴天晴天"), 6);
  EXPECT_EQ(cut, Gbk("a晴天"));  // 5 bytes: the next character would not fit whole
}

}  // namespace

namespace {

// Seconds after local midnight `ahead` seconds from now; -1 too near midnight.
int SecondsFromNow(int ahead) {
  const std::time_t t = std::time(nullptr) + ahead;
  std::tm local{};
  localtime_r(&t, &local);
  const int s = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  return s < 30 || s > 86370 ? -1 : s;
}

TEST_F(CuebellProgram, TimetableItemsPlayOnceAtTheirTimeAndNeverLate) {
  const int due = SecondsFromNow(2);
  if (due < 0) GTEST_SKIP() << "too close to midnight";
  WriteWhole(data / "music" / "tone.wav", SineWav(1000, 1));
  // 晴天: an item 2 s from now and one that passed a minute ago.
  CZxb zxb = EveryDay(
      {{due, u"到点", u"tone.wav", u"音量=30"}, {due - 60, u"已过", u"tone.wav", u"音量=30"}});
  ASSERT_TRUE(SaveZxbFile((data / "晴天.zxb").string(), zxb).Ok());
  // 雨天: the same item time, but the timetable is stopped before it.
  ASSERT_TRUE(SaveZxbFile((data / "雨天.zxb").string(), zxb).Ok());
  Start();
  EXPECT_TRUE(server.WaitForLog("\"到点\": playing", 4s)) << server.Log();
  EXPECT_EQ(server.Log().find("已过"), std::string::npos) << "a passed item is not played late";
  // The volume parameter applies.
  EXPECT_EQ(Exchange(Command(4, 5), 0), "");
  EXPECT_TRUE(server.WaitForLog("VolumeUp -> volume 40"));

  // Stopped over an item's time, then started: the item is not played late.
  const int next = SecondsFromNow(2);
  if (next < 0) return;
  for (auto& day : zxb.days) day[0].startSeconds = next, day[0].title = u"停止时";
  ASSERT_TRUE(SaveZxbFile((data / "雨天.zxb").string(), zxb).Ok());
  EXPECT_EQ(Exchange(Command(1, 1) + Command(1, 3), 2), "OK");
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(Exchange(Command(1, 4), 0), "");
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(server.Log().find("停止时"), std::string::npos) << server.Log();
  EXPECT_EQ(server.Log().find("已过"), std::string::npos);
}

}  // namespace

namespace {

double CpuSeconds(pid_t pid) {
  const std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
  size_t at = stat.rfind(')');
  for (int field = 0; field < 12 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  if (at == std::string::npos) return -1;
  char* end = nullptr;
  const double user = std::strtod(stat.c_str() + at + 1, &end);
  const double system = std::strtod(end, nullptr);
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST_F(CuebellProgram, RunningOutOfDescriptorsNeitherSpinsNorStopsTheServer) {
  const std::string prlimit = FindProgram("prlimit");
  if (prlimit.empty()) GTEST_SKIP() << "prlimit (util-linux) is not installed";
  server.RunThrough({prlimit, "--nofile=24:24"});
  Start();
  std::vector<std::unique_ptr<RawClient>> crowd;
  // More than the descriptors allow, fewer than the listening queue holds
  // beyond them (a connect past that waits for the queue).
  for (int i = 0; i < 28; ++i) crowd.push_back(std::make_unique<RawClient>(server.Port()));
  ASSERT_TRUE(server.WaitForLog("cannot accept a connection: Too many open files")) << server.Log();
  const double before = CpuSeconds(server.Pid());
  std::this_thread::sleep_for(1s);
  EXPECT_LT(CpuSeconds(server.Pid()) - before, 0.3) << "no busy loop on the listening socket";
  crowd.clear();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Exchange(Command(1, 0), 2), "E1") << "served again once descriptors are free";
}

}  // namespace

namespace {

TEST_F(CuebellProgram, TheChosenTimetableAndItsStopOutlastARestart) {
  WriteWhole(data / "雨天.zxb", OneItemZxb(3600, u"x.wav"));
  Start();
  EXPECT_EQ(Exchange(Command(1, 1) + Command(1, 3), 2), "OK");
  ASSERT_TRUE(server.WaitForLog("SwitchSchedule 3 (停止) -> timetable stopped"));
  server.Stop();
  Start();
  EXPECT_TRUE(server.WaitForLog("timetable: 雨天.zxb, 7 items, in force, stopped")) << server.Log();
  // A timetable gone since falls back to 晴天 (here missing too: none).
  Exchange(Command(1, 4), 0);
  ASSERT_TRUE(server.WaitForLog("timetable playing"));
  server.Stop();
  fs::remove(data / "雨天.zxb");
  Start();
  EXPECT_TRUE(server.WaitForLog("雨天.zxb is missing, 晴天 instead")) << server.Log();
}

}  // namespace

namespace {

TEST_F(CuebellProgram, ABellDueDuringAnAnnouncementWaitsForItsEnd) {
  const int due = SecondsFromNow(3);
  if (due < 0) GTEST_SKIP() << "too close to midnight";
  WriteWhole(data / "music" / "bell.wav", SineWav(1000, 1));
  CZxb zxb = EveryDay({{due, u"上课", u"bell.wav"}});
  ASSERT_TRUE(SaveZxbFile((data / "晴天.zxb").string(), zxb).Ok());
  Start();
  // Some seconds of speech, in real time on the null output.
  std::string text;
  for (int i = 0; i < 2; ++i) text += Gbk("同学们请注意，现在开始广播。");
  EXPECT_EQ(Exchange(cue_test::ReadText(text), 0), "");
  ASSERT_TRUE(server.WaitForLog("announcement speaking", 5s)) << server.Log();
  EXPECT_TRUE(server.WaitForLog("\"上课\": waits for the announcement to end", 5s)) << server.Log();
  EXPECT_TRUE(server.WaitForLog("after the announcement: playing \"上课\"", 30s)) << server.Log();
}

size_t Count(const std::string& log, const std::string& text) {
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// Whether the server has logged `text` `times` times within `wait`.
bool WaitForCount(const CuebellProcess& server, const std::string& text, size_t times,
                  std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  while (Count(server.Log(), text) < times && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(100ms);
  return Count(server.Log(), text) == times;
}

// Texts sent one after another while one is spoken wait only up to the
// bound, however long they take each to be made into speech: a remote that
// keeps sending cannot hold the bells back for long.
TEST_F(CuebellProgram, AnnouncementsWaitingAreBoundedWhenTheyComeOneByOne) {
  Start();
  std::string text;
  for (int i = 0; i < 4; ++i) text += Gbk("同学们请注意，现在开始广播。");
  EXPECT_EQ(Exchange(cue_test::ReadText(text), 0), "");
  ASSERT_TRUE(server.WaitForLog("announcement speaking", 5s)) << server.Log();
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(Exchange(cue_test::ReadText(Gbk("短通知。")), 0), "");
    std::this_thread::sleep_for(150ms);  // time to be made into speech
  }
  EXPECT_TRUE(server.WaitForLog("8 announcements wait already, dropped", 5s)) << server.Log();
  EXPECT_EQ(Exchange(Command(4, 4), 0), "");
  EXPECT_TRUE(server.WaitForLog("announcement stopped, 8 waiting dropped")) << server.Log();
}

// Stop cuts an announcement off, and those waiting behind it go too; a bell
// that waited for its end rings then. The player, later announcements and
// the timetable's bells work on.
TEST_F(CuebellProgram, StopEndsAnAnnouncementAndTheServerGoesOn) {
  WriteWhole(data / "music" / "bell.wav", SineWav(1000, 1));
  Start();
  std::string text;
  for (int i = 0; i < 4; ++i) text += Gbk("同学们请注意，现在开始广播。");
  EXPECT_EQ(Exchange(cue_test::ReadText(text) + cue_test::ReadText(Gbk("第二条通知。")), 0), "");
  ASSERT_TRUE(server.WaitForLog("announcement speaking", 5s)) << server.Log();
  EXPECT_EQ(Exchange(Command(4, 4), 0), "");
  EXPECT_TRUE(server.WaitForLog(
      "StopPlayback -> announcement stopped, 1 waiting dropped; current -1 (ready \"\")"))
      << server.Log();
  // The player answers: 播放/暂停 plays the first song, and stops again.
  EXPECT_EQ(Exchange(Command(4, 1) + Command(4, 4), 0), "");
  EXPECT_TRUE(server.WaitForLog("PlayPause -> current 0")) << server.Log();
  // The second text is not spoken, even when its speech is ready only now.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(Count(server.Log(), "announcement speaking"), 1u) << server.Log();

  // A bell at its time; another one due during a second long announcement.
  const int due = SecondsFromNow(2);
  if (due < 0) return;  // too close to midnight
  CZxb zxb = EveryDay({{due, u"预备", u"bell.wav"}, {due + 8, u"上课", u"bell.wav"}});
  ASSERT_TRUE(SaveZxbFile((data / "雨天.zxb").string(), zxb).Ok());
  EXPECT_EQ(Exchange(Command(1, 1), 2), "OK");
  EXPECT_TRUE(server.WaitForLog("\"预备\": playing", 4s)) << server.Log();
  EXPECT_EQ(Exchange(cue_test::ReadText(text), 0), "");
  EXPECT_TRUE(WaitForCount(server, "announcement speaking", 2, 5s)) << server.Log();
  EXPECT_TRUE(server.WaitForLog("\"上课\": waits for the announcement to end", 10s))
      << server.Log();
  EXPECT_EQ(Exchange(Command(4, 4), 0), "");
  EXPECT_TRUE(server.WaitForLog("announcement stopped; playing \"上课\"")) << server.Log();

  // A new announcement is spoken to its end, then the player answers again.
  EXPECT_EQ(Exchange(cue_test::ReadText(Gbk("下课了。")), 0), "");
  EXPECT_TRUE(WaitForCount(server, "announcement speaking", 3, 10s)) << server.Log();
  std::this_thread::sleep_for(4s);
  EXPECT_EQ(Exchange(Command(4, 1), 0), "");
  EXPECT_TRUE(WaitForCount(server, "PlayPause -> current", 2, 2s)) << server.Log();
}

}  // namespace

namespace {

TEST_F(CuebellProgram, AnUploadFolderItMayNotWriteRefusesUploadsWithE) {
  const std::string setpriv = FindProgram("setpriv");
  if (geteuid() != 0 || setpriv.empty())
    GTEST_SKIP() << "needs root and setpriv to run the server as another user";
  // The server as nobody, its uploads folder not writable to it.
  const uid_t nobody = 65534;
  fs::permissions(folder.path,
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::create_directories(data / "uploads");
  for (const fs::path& p : {data, data / "music", data / "uploads"})
    ASSERT_EQ(chown(p.c_str(), nobody, nobody), 0);
  fs::permissions(data / "uploads", fs::perms::owner_read | fs::perms::owner_exec);
  server.RunThrough({setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
  Start();
  EXPECT_EQ(Exchange(UploadHead("a.wav"), 1), "E");
  EXPECT_TRUE(server.WaitForLog("-> E (cannot create the file: Permission denied)"));
  EXPECT_TRUE(fs::is_empty(data / "uploads"));
}

// An output device that does not exist: each item that should sound is
// logged and dropped, the timetable goes on to its next item, and the
// remotes are still answered.
TEST_F(CuebellProgram, AMissingSoundDeviceSkipsTheItemAndTheServerGoesOn) {
  const int due = SecondsFromNow(2);
  if (due < 0) GTEST_SKIP() << "too close to midnight";
  WriteWhole(data / "music" / "tone.wav", SineWav(1000, 1));
  CZxb zxb = EveryDay({{due, u"第一", u"tone.wav"}, {due + 2, u"第二", u"tone.wav"}});
  ASSERT_TRUE(SaveZxbFile((data / "晴天.zxb").string(), zxb).Ok());
  ASSERT_TRUE(server.Start(folder.path, {"--data", data.string(), "--device", "cue_no_such_pcm"}));
  ASSERT_TRUE(server.WaitForLog("\"第一\": playing", 4s)) << server.Log();
  EXPECT_TRUE(server.WaitForLog("cannot play \"第一\": Could not open audio device", 3s))
      << server.Log();
  // Nothing is left playing, and the server answers.
  EXPECT_EQ(Exchange(StatusQuery(0), 4), Le32(0xFFFFFFFF));
  EXPECT_TRUE(server.WaitForLog("\"第二\": playing", 4s)) << server.Log();
  std::this_thread::sleep_for(500ms);
  const std::string log = server.Log();
  size_t failures = 0;
  for (size_t at = log.find("cannot play"); at != std::string::npos;
       at = log.find("cannot play", at + 1))
    ++failures;
  EXPECT_EQ(failures, 2u) << log;
  EXPECT_EQ(Exchange(Command(1, 0), 2), "OK");
  EXPECT_EQ(waitpid(server.Pid(), nullptr, WNOHANG), 0) << "the server is still running";
}

}  // namespace
