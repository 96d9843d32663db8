// The command layer over a socket pair, without any front end: each
// command's bytes on the wire and its line for each way it can end, the
// status read into a snapshot, and against a real peer on 127.0.0.1 the
// connect lines. What the dialogs, cuectl and cueweb add around these is
// tested with each of them.
#include "commands/commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "commands/status_lines.h"
#include "link/wire.h"
#include "tests/support/protocol_bytes.h"
#include "tests/support/scripted_peer.h"

namespace {

using namespace cue_test;
using Script = ScriptedPeer::Script;
namespace lines = status_lines;

std::string Line(const char* line) { return line ? line : "<none>"; }

// A link whose far end is the test's: what the server would answer is
// written there before the command runs, and what the command sent is
// read from it after.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    link.AdoptConnectedSocket(fds[0]);
    server = fds[1];
    link.SetLimits({.connectMs = 500, .replyMs = 200, .exchangeMs = 400});
  }
  void TearDown() override {
    if (server >= 0) close(server);
  }
  void Answer(const std::string& bytes) {
    ASSERT_EQ(write(server, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Everything the command sent, read without waiting.
  std::string Sent() {
    std::string bytes;
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(server, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }
  void ServerCloses() {
    close(server);
    server = -1;
  }

  CControlLink link;
  int server = -1;
};

// Commands without a reply: the message and the line when it went out.
TEST_F(CommandsTest, EachCommandSendsItsMessageAndGivesItsLine) {
  struct Case {
    const char* name;
    std::function<commands::CommandResult<SendOutcome>(CControlLink&)> run;
    std::string bytes;
    std::string line;
  };
  const Case cases[] = {
      {"common track", [](CControlLink& l) { return commands::PlayCommonTrack(l, 2); },
       Command(PlayCommonTrack, 2), "常用曲目播放命令已发送!"},
      {"list track", [](CControlLink& l) { return commands::PlayListTrack(l, 255); },
       Command(PlayListTrack, 255), "列表曲目播放命令已发送!"},
      {"song list entry", [](CControlLink& l) { return commands::PlaySongListEntry(l, 7); },
       Command(PlaySongListEntry, 7), "<none>"},
      {"no entry goes as 0xFF", [](CControlLink& l) { return commands::PlaySongListEntry(l, -1); },
       Command(PlaySongListEntry, 0xFF), "<none>"},
      {"play/pause", [](CControlLink& l) { return commands::PlayerControl(l, PlayPause); },
       Command(PlayerControl, PlayPause), "播放/暂停命令已发送!"},
      {"max volume", [](CControlLink& l) { return commands::PlayerControl(l, MaxVolume); },
       Command(PlayerControl, MaxVolume), "最大音量命令已发送!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = c.run(link);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(result.Fault(), LinkFault::None);
    EXPECT_EQ(Line(result.line), c.line);
    EXPECT_EQ(Sent(), c.bytes);
  }
  const auto said = commands::ReadText(link, "上课");
  EXPECT_TRUE(said.Succeeded());
  EXPECT_EQ(Line(said.line), "<none>");
  EXPECT_EQ(Sent(), ReadText("上课"));
  // An empty text sends nothing and shows nothing.
  EXPECT_EQ(Line(commands::ReadText(link, "").line), "<none>");
  EXPECT_EQ(Sent(), "");
}

// An argument that has no byte on the wire sends nothing and says why;
// the link stays open for the next command.
TEST_F(CommandsTest, AnArgumentWithoutAByteSendsNothing) {
  EXPECT_EQ(Line(commands::PlayCommonTrack(link, 256).line), lines::kIndexTooLarge);
  EXPECT_EQ(Line(commands::SwitchSchedule(link, 300).line), lines::kIndexTooLarge);
  EXPECT_EQ(Line(commands::ReadText(link, std::string(65535, 'a')).line), lines::kTextTooLong);
  EXPECT_EQ(Sent(), "");
  EXPECT_TRUE(link.IsConnected());
}

TEST_F(CommandsTest, TheSwitchReadsTheServersReply) {
  struct Case {
    int index;
    std::string reply;
    bool succeeded;
    std::string line;
  };
  const Case cases[] = {
      {0, "OK", true, "作息表切换成功[晴天]!"},
      {1, "OK", true, "作息表切换成功[雨天]!"},
      {2, "E1", false, "作息表切换失败(为空)!"},
      {1, "E2", false, "作息表切换失败!"},
      {0, "XY", false, "<none>"},  // a reply no server sends: no line, cuectl says more
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Answer(c.reply);
    const auto result = commands::SwitchSchedule(link, c.index);
    EXPECT_EQ(result.Succeeded(), c.succeeded);
    EXPECT_EQ(Line(result.line), c.line);
    EXPECT_EQ(Sent(), Command(SwitchScheduleCode, c.index));
  }
  // Stopping and starting the timetable read no reply.
  EXPECT_EQ(Line(commands::SwitchSchedule(link, 3).line), "停止作息表的播放!");
  EXPECT_EQ(Line(commands::SwitchSchedule(link, 4).line), "开始作息表的播放!");
}

// The same three faults give the same three lines whatever the command.
TEST_F(CommandsTest, FaultsGiveTheSameLinesForEveryCommand) {
  using Run = std::function<const char*(CControlLink&)>;
  const std::vector<std::pair<const char*, Run>> runs = {
      {"switch", [](CControlLink& l) { return commands::SwitchSchedule(l, 0).line; }},
      {"player", [](CControlLink& l) { return commands::PlayerControl(l, Mute).line; }},
      {"say", [](CControlLink& l) { return commands::ReadText(l, "x").line; }},
      {"status",
       [](CControlLink& l) {
         commands::StatusSnapshot s;
         return commands::ReadStatus(l, s).line;
       }},
      {"upload", [](CControlLink& l) {
         return commands::UploadFrom(l, 3, "a.mp3",
                                     [](char* b, size_t n) {
                                       std::memset(b, 'u', n);
                                       return true;
                                     })
             .line;
       }}};
  for (const auto& [name, run] : runs) {
    SCOPED_TRACE(name);
    CControlLink closed;
    EXPECT_EQ(Line(run(closed)), name == std::string("status") ? "<none>" : lines::kNotConnected);
  }
  // Still connected but silent: the commands with a reply run out of time.
  for (const auto& [name, run] : runs) {
    if (name == std::string("player") || name == std::string("say")) continue;  // no reply read
    SCOPED_TRACE(name);
    SetUp();
    EXPECT_EQ(Line(run(link)), lines::kNoAnswer);
    EXPECT_FALSE(link.IsConnected());
  }
  for (const auto& [name, run] : runs) {
    SCOPED_TRACE(name);
    SetUp();
    ServerCloses();
    EXPECT_EQ(Line(run(link)), lines::kConnectionLost);
    EXPECT_FALSE(link.IsConnected());
  }
}

TEST_F(CommandsTest, TheStatusIsReadIntoASnapshot) {
  commands::StatusSnapshot status;
  Answer(EntriesReply(1, {"上课铃.mp3", "b.mp3", "c.mp3"}));
  auto result = commands::ReadStatus(link, status);
  EXPECT_EQ(Sent(), StatusQuery(0));
  EXPECT_TRUE(result.Succeeded());
  EXPECT_EQ(Line(result.line), "双击歌曲列表可切换播放曲目!");
  EXPECT_EQ(status.current, 1);
  EXPECT_TRUE(status.listed);
  EXPECT_EQ(status.entries, (std::vector<std::string>{"上课铃.mp3", "b.mp3", "c.mp3"}));

  // The item held ready: no list, no hint, and the snapshot starts afresh.
  Answer(ReadyReply("早操"));
  result = commands::ReadStatus(link, status);
  EXPECT_EQ(Line(result.line), "<none>");
  EXPECT_EQ(status.current, -1);
  EXPECT_EQ(status.ready, "早操");
  EXPECT_FALSE(status.listed);
  EXPECT_TRUE(status.entries.empty());

  // A bound on the entries kept reads the reply to its end all the same.
  Answer(EntriesReply(0, {"a", "b", "c", "d"}) + "OK");
  result = commands::ReadStatus(link, status, 2);
  EXPECT_TRUE(result.Succeeded());
  EXPECT_EQ(status.entries, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(status.cut);
  EXPECT_TRUE(commands::SwitchSchedule(link, 0).Succeeded());  // the "OK" after it, in step

  // A count no server sends: the stream is not trusted.
  Answer(Le32(0) + Le32(1) + Le32(-5));  // an entry of negative length
  result = commands::ReadStatus(link, status);
  EXPECT_EQ(Line(result.line), lines::kBadReply);
  EXPECT_EQ(result.Fault(), LinkFault::BadReply);
  EXPECT_FALSE(link.IsConnected());
}

TEST_F(CommandsTest, AnUploadFromAnySourceSendsItsBytes) {
  const std::string content = "ID3 and some sound";
  size_t at = 0;
  Answer("K");
  const auto result =
      commands::UploadFrom(link, content.size(), "放学.mp3", [&](char* b, size_t n) {
        content.copy(b, n, at);
        at += n;
        return true;
      });
  EXPECT_TRUE(result.Succeeded());
  EXPECT_EQ(Line(result.line), "文件上传成功!");
  EXPECT_EQ(Sent(), UploadHead("放学.mp3") + Le32(static_cast<uint32_t>(content.size())) + content);

  Answer("E");
  const auto refused = commands::UploadFrom(link, 1, "a.mp3", [](char*, size_t) { return true; });
  EXPECT_FALSE(refused.Succeeded());
  EXPECT_EQ(Line(refused.line), "服务端文件创建失败,上传失败!");
}

// Against a real peer: the greeting decides the line.
TEST(CommandsConnect, TheGreetingDecidesTheLine) {
  ScriptedPeer greets({Script().Read(4).Send("OK")});
  CControlLink link;
  auto result = commands::Connect(link, "127.0.0.1", greets.Port());
  EXPECT_TRUE(result.Succeeded());
  EXPECT_EQ(Line(result.line), "远程连接成功!");
  link.Leave();

  // A greeting refused leaves the link closed like a port nobody listens
  // on, and says so: "远程连接成功!" must not stay on top.
  ScriptedPeer refuses({Script().Read(4).Send("NO")});
  result = commands::Connect(link, "127.0.0.1", refuses.Port());
  EXPECT_EQ(result.outcome, ConnectOutcome::Refused);
  EXPECT_EQ(Line(result.line), "远程连接失败!");
  EXPECT_FALSE(link.IsConnected());
}

}  // namespace
