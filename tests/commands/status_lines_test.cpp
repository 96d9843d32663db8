// The status lines both programs show, byte for byte.
#include "commands/status_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// nullptr compares as "no line".
std::string Line(const char* line) { return line ? line : "<none>"; }

// The position in kScheduleNames is the index SwitchLine takes, so the order matters as much as
// the text: 0 to 2 are the sunny, rainy and temporary timetables, 3 is stop and 4 is play.
TEST(StatusLines, ScheduleNamesInListOrder) {
  const char* expected[] = {"晴天作息表", "雨天作息表", "临时作息表", "停止作息表", "播放作息表"};
  // The bound comes from the header while expected holds five names, so a larger kScheduleCount
  // needs more names here, or the loop reads past the array.
  for (int i = 0; i < kScheduleCount; ++i) EXPECT_STREQ(kScheduleNames[i], expected[i]);
}

// A refused connection gives no line, unlike a failed socket or a failed connection, which have
// texts of their own.
TEST(StatusLines, Connect) {
  EXPECT_EQ(Line(ConnectLine(ConnectOutcome::Connected)), "远程连接成功!");
  EXPECT_EQ(Line(ConnectLine(ConnectOutcome::SocketFailed)), "SOCKET 端口创建失败!");
  EXPECT_EQ(Line(ConnectLine(ConnectOutcome::ConnectionFailed)), "远程连接失败!");
  EXPECT_EQ(Line(ConnectLine(ConnectOutcome::Refused)), "<none>");
}

TEST(StatusLines, Switch) {
  struct Case {
    int index;
    SwitchOutcome outcome;
    std::string line;
  };
  // With Done the index picks the text; 5 and -1 lie just outside the list and must give no line
  // rather than read past it. The two connection errors are the same texts that the send and
  // upload lines show.
  const Case cases[] = {
      {0, SwitchOutcome::Done, "作息表切换成功[晴天]!"},
      {1, SwitchOutcome::Done, "作息表切换成功[雨天]!"},
      {2, SwitchOutcome::Done, "作息表切换成功[临时]!"},
      {3, SwitchOutcome::Done, "停止作息表的播放!"},
      {4, SwitchOutcome::Done, "开始作息表的播放!"},
      {5, SwitchOutcome::Done, "<none>"},
      {-1, SwitchOutcome::Done, "<none>"},
      {0, SwitchOutcome::ScheduleEmpty, "作息表切换失败(为空)!"},
      {1, SwitchOutcome::Failed, "作息表切换失败!"},
      {2, SwitchOutcome::Other, "<none>"},
      {0, SwitchOutcome::NotConnected, "错误:还未连接服务端!"},
      {3, SwitchOutcome::ConnectionLost, "错误:服务端连接已断开!"},
  };
  for (const Case& c : cases) {
    // The expectation below is one source line for all twelve cases, so the trace adds the index
    // to a failure message.
    SCOPED_TRACE(c.index);
    EXPECT_EQ(Line(SwitchLine(c.index, c.outcome)), c.line);
  }
}

// Player commands are numbered from 1 while the array starts at 0, hence i - 1 in the loop:
// command 8 is expected[7]. 0 and 9 are the neighbours just outside the range.
TEST(StatusLines, PlayerControl) {
  const char* expected[] = {"播放/暂停命令已发送!", "前一曲命令已发送!",   "后一曲命令已发送!",
                            "停止播放命令已发送!",  "增加音量命令已发送!", "减小音量命令已发送!",
                            "静音命令已发送!",      "最大音量命令已发送!"};
  // The two named constants tie the ends of the range to their texts; the loop alone would check
  // only the bare numbers.
  EXPECT_EQ(Line(PlayerControlLine(PlayPause)), expected[0]);
  EXPECT_EQ(Line(PlayerControlLine(MaxVolume)), expected[7]);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(Line(PlayerControlLine(i)), expected[i - 1]);
  EXPECT_EQ(Line(PlayerControlLine(0)), "<none>");
  EXPECT_EQ(Line(PlayerControlLine(9)), "<none>");
  EXPECT_STREQ(status_lines::kCommonTrackSent, "常用曲目播放命令已发送!");
  EXPECT_STREQ(status_lines::kListTrackSent, "列表曲目播放命令已发送!");
}

// Success gives no line for sending, status and reading text, but an upload reports its success.
TEST(StatusLines, FailuresOfEachOperation) {
  const std::string notConnected = "错误:还未连接服务端!";
  const std::string lost = "错误:服务端连接已断开!";
  EXPECT_EQ(Line(SendLine(SendOutcome::Sent)), "<none>");
  EXPECT_EQ(Line(SendLine(SendOutcome::NotConnected)), notConnected);
  EXPECT_EQ(Line(SendLine(SendOutcome::ConnectionLost)), lost);

  EXPECT_EQ(Line(StatusLine(StatusOutcome::Done)), "<none>");
  EXPECT_EQ(Line(StatusLine(StatusOutcome::NotConnected)), "<none>");  // silently nothing
  EXPECT_EQ(Line(StatusLine(StatusOutcome::ConnectionLost)), lost);
  // Compared with the constant, not a literal: this checks which line is chosen, and the wording
  // may change without touching the test.
  EXPECT_EQ(Line(StatusLine(StatusOutcome::BadReply)), status_lines::kBadReply);

  EXPECT_EQ(Line(ReadTextLine(ReadTextOutcome::Sent)), "<none>");
  EXPECT_EQ(Line(ReadTextLine(ReadTextOutcome::Empty)), "<none>");
  EXPECT_EQ(Line(ReadTextLine(ReadTextOutcome::TooLong)), status_lines::kTextTooLong);
  EXPECT_EQ(Line(ReadTextLine(ReadTextOutcome::NotConnected)), notConnected);
  EXPECT_EQ(Line(ReadTextLine(ReadTextOutcome::ConnectionLost)), lost);

  EXPECT_EQ(Line(UploadLine(UploadOutcome::Done)), "文件上传成功!");
  EXPECT_EQ(Line(UploadLine(UploadOutcome::Refused)), "服务端文件创建失败,上传失败!");
  EXPECT_EQ(Line(UploadLine(UploadOutcome::OtherReply)), "<none>");
  EXPECT_EQ(Line(UploadLine(UploadOutcome::TooLarge)), status_lines::kUploadTooLarge);
  EXPECT_EQ(Line(UploadLine(UploadOutcome::ReadFailed)), status_lines::kUploadReadFailed);
  EXPECT_EQ(Line(UploadLine(UploadOutcome::NotConnected)), notConnected);
  EXPECT_EQ(Line(UploadLine(UploadOutcome::ConnectionLost)), lost);
}

}  // namespace
