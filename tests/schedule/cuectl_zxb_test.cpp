// cuectl zxb FILE: the printed schedule, the messages and the exit codes.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "schedule/zxb.h"
#include "tests/schedule/zxb_fixture.h"
#include "tools/cuectl.h"

using zxbtest::Bytes;
using zxbtest::Item;

namespace {

struct Outcome {
  int code;
  std::string out, err;
};

// Runs the command inside the test process and reads both streams after it returns, so a test can
// tell the printed schedule from the messages.
Outcome Zxb(std::vector<std::string> args) {
  std::ostringstream out, err;
  int code = RunCuectl(args, out, err);
  return {code, out.str(), err.str()};
}

// Fixes most of the printed columns: playMode 1 gives 自动播放, useDefaultParams 1 gives 默认参数, and
// extendedRun, left at 0, gives 不运行. A source of 1 prints 常用曲目, 2 prints 列表曲目, and 0 prints the
// file name.
Item Bell(int32_t start, std::string title, int32_t source) {
  Item item;
  item.startSeconds = start;
  item.title = std::move(title);
  item.trackName = "上课铃";
  item.fileName = "bell.mp3";
  item.trackSource = source;
  item.playMode = 1;
  item.useDefaultParams = 1;
  return item;
}

std::string Schedule() {
  std::vector<Item> days[7];
  // The one item that takes the other branch of each column. The tab and the newline in its title
  // would break the tab-separated output if they were printed as they are.
  Item music = Bell(12 * 3600 + 25 * 60, "午间\t音乐\n", 0);
  music.fileName = "午间音乐.mp3";
  music.playMode = 0;
  music.extendedRun = 1;
  music.useDefaultParams = 0;
  music.params = "音量=80";
  // Out of time order on purpose (08:30, 12:25, 08:00), so sorted output and file order can be
  // told apart.
  days[1] = {Bell(8 * 3600 + 30 * 60, "第一节上课", 1), music, Bell(8 * 3600, "早读", 2)};
  days[6] = {Bell(25 * 3600, "晚", 1)};
  return Bytes::File("晴天作息表", days).str();
}

// Days without items still get their line with a count of 0. The tab and the newline of the music
// title each become one space, hence the space before the column's end, and 25 * 3600 seconds
// print as 25:00:00 without wrapping to the next day.
const char* const kExpected =
    "title\t晴天作息表\n"
    "day\t0\t0\n"
    "day\t1\t3\n"
    "08:00:00\t早读\t上课铃\t自动播放\t列表曲目\t不运行\t默认参数\n"
    "08:30:00\t第一节上课\t上课铃\t自动播放\t常用曲目\t不运行\t默认参数\n"
    "12:25:00\t午间 音乐 \t上课铃\t手动播放\t午间音乐.mp3\t运行\t音量=80\n"
    "day\t2\t0\n"
    "day\t3\t0\n"
    "day\t4\t0\n"
    "day\t5\t0\n"
    "day\t6\t1\n"
    "25:00:00\t晚\t上课铃\t自动播放\t常用曲目\t不运行\t默认参数\n";

TEST(CuectlZxbTest, PrintsTheScheduleAsTheViewerShowsIt) {
  zxbtest::TempDir dir;
  Outcome r = Zxb({"zxb", dir.Write("s.zxb", Schedule())});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kExpected);
  EXPECT_EQ(r.err, "");
}

TEST(CuectlZxbTest, RefusedFilesExitOne) {
  zxbtest::TempDir dir;
  // Only the fourth signature byte differs; the rest is a good file, so the refusal can come from
  // the signature alone.
  Outcome notSchedule = Zxb({"zxb", dir.Write("x.zxb", "ZXB!" + Schedule().substr(4))});
  EXPECT_EQ(notSchedule.code, 1);
  EXPECT_EQ(notSchedule.out, "");
  EXPECT_EQ(notSchedule.err, "该文件不是作息表文件!\n");

  // A missing file, and what is no regular file: none is waited on.
  zxbtest::StalledFifo fifo(dir.path() + "/fifo.zxb");
  for (const std::string& path : {dir.path() + "/missing.zxb", fifo.path(), dir.path()}) {
    Outcome refused = Zxb({"zxb", path});
    EXPECT_EQ(refused.code, 1) << path;
    EXPECT_EQ(refused.out, "") << path;
    EXPECT_NE(refused.err.find("cannot open"), std::string::npos) << path;
  }
  // A reader that blocked on the FIFO would be freed by the watchdog and might still report an
  // error, so the wait itself has to be checked here.
  EXPECT_FALSE(fifo.Rescued());
}

TEST(CuectlZxbTest, ReadFailurePrintsWhatWasKept) {
  zxbtest::TempDir dir;
  // An item ends in six 4-byte numbers. Dropping 10 bytes removes extra4, playMode and half of
  // trackSource, so Saturday announces one item but ends up with none.
  std::string full = Schedule();
  // Cut inside Saturday's item: Monday's three items were read, in file order.
  Outcome r = Zxb({"zxb", dir.Write("cut.zxb", full.substr(0, full.size() - 10))});
  // A damaged file still counts as loaded: the message goes to err, but the exit code stays 0.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "程序在读取作息表文件时出现未知错误!\n");
  EXPECT_EQ(r.out,
            "title\t晴天作息表\n"
            "day\t0\t0\n"
            "day\t1\t3\n"
            "08:30:00\t第一节上课\t上课铃\t自动播放\t常用曲目\t不运行\t默认参数\n"
            "12:25:00\t午间 音乐 \t上课铃\t手动播放\t午间音乐.mp3\t运行\t音量=80\n"
            "08:00:00\t早读\t上课铃\t自动播放\t列表曲目\t不运行\t默认参数\n"
            "day\t2\t0\n"
            "day\t3\t0\n"
            "day\t4\t0\n"
            "day\t5\t0\n"
            "day\t6\t0\n");
}

TEST(CuectlZxbTest, Usage) {
  // Wrong usage exits with 2, which keeps it apart from the 1 of a refused file.
  EXPECT_EQ(Zxb({"zxb"}).code, 2);
  EXPECT_EQ(Zxb({"zxb", "a", "b"}).code, 2);
  EXPECT_NE(Zxb({"help"}).out.find("zxb FILE"), std::string::npos);
}

// The sample schedules made by the build: a school day, the rainy one
// without the flag raising, the yard exercises and the outdoor activities.
TEST(CuectlZxbTest, SampleSchedules) {
  Outcome sunny = Zxb({"zxb", ZXB_SAMPLE_DIR "/晴天.zxb"});
  Outcome rainy = Zxb({"zxb", ZXB_SAMPLE_DIR "/雨天.zxb"});
  ASSERT_EQ(sunny.code, 0) << sunny.err;
  ASSERT_EQ(rainy.code, 0) << rainy.err;
  EXPECT_EQ(sunny.err + rainy.err, "");
  EXPECT_NE(sunny.out.find("title\t晴天作息表\n"), std::string::npos);
  EXPECT_NE(rainy.out.find("title\t雨天作息表\n"), std::string::npos);
  EXPECT_NE(sunny.out.find("day\t0\t0\n"), std::string::npos);
  // Searched in the whole output, so the rainy schedule must not hold these titles on any day.
  for (const char* outdoor : {"升旗仪式", "广播体操", "课外活动"}) {
    EXPECT_NE(sunny.out.find(outdoor), std::string::npos) << outdoor;
    EXPECT_EQ(rainy.out.find(outdoor), std::string::npos) << outdoor;
  }
  for (const char* both : {"第一节上课", "第一节下课", "眼保健操", "放学"}) {
    EXPECT_NE(rainy.out.find(both), std::string::npos) << both;
  }
}

}  // namespace
