// cuectl zxb FILE: the printed schedule, the messages and the exit codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "schedule/zxb.h"
#include "tests/schedule/zxb_fixture.h"
#include "tools/cuectl.h"
#include "tools/cuectl_zxb.h"

using zxbtest::Bytes;
using zxbtest::Item;

namespace {

struct Outcome {
  int code;
  std::string out, err;
};

// Runs the command inside the test process with string streams in place of the real outputs. The
// arguments start with the subcommand; there is no program name in front.
Outcome Zxb(std::vector<std::string> args) {
  std::ostringstream out, err;
  int code = RunCuectl(args, out, err);
  return {code, out.str(), err.str()};
}

// The source decides what the track column prints: 1 gives 常用曲目, 2 gives 列表曲目, and 0 gives the
// file name, as the 午间 item shows.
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
  // The tab and the line break in the title are there to be replaced: output columns are split by
  // tabs and rows by line breaks, so kExpected has a space for each.
  Item music = Bell(12 * 3600 + 25 * 60, "午间\t音乐\n", 0);
  music.fileName = "午间音乐.mp3";
  music.playMode = 0;
  music.extendedRun = 1;
  music.useDefaultParams = 0;
  music.params = "音量=80";
  // Out of order on purpose, 08:30, 12:25, 08:00: a complete file is printed sorted by start, a
  // damaged one in this order.
  days[1] = {Bell(8 * 3600 + 30 * 60, "第一节上课", 1), music, Bell(8 * 3600, "早读", 2)};
  // Past midnight: 25 * 3600 seconds must print as 25:00:00, not wrap round to 01:00:00.
  days[6] = {Bell(25 * 3600, "晚", 1)};
  return Bytes::File("晴天作息表", days).str();
}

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
  // Only the four signature bytes are replaced. The rest is a good schedule, so the signature
  // alone causes the refusal.
  Outcome notSchedule = Zxb({"zxb", dir.Write("x.zxb", "ZXB!" + Schedule().substr(4))});
  EXPECT_EQ(notSchedule.code, 1);
  EXPECT_EQ(notSchedule.out, "");
  EXPECT_EQ(notSchedule.err, "该文件不是作息表文件!\n");

  // A missing file, what is no regular file (none is waited on), one too
  // large to be a timetable: each says which.
  zxbtest::StalledFifo fifo(dir.path() + "/fifo.zxb");
  const std::string huge = dir.Write("huge.zxb", Schedule());
  // truncate() lengthens the file with zeros to one byte over the limit. Its beginning is still a
  // good schedule, so only the size can be the reason to refuse it.
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kMaxZxbFileBytes) + 1), 0);
  const struct {
    std::string path, said;
  } cases[] = {
      {dir.path() + "/missing.zxb", "cannot open " + dir.path() + "/missing.zxb: No such file"},
      {fifo.path(), fifo.path() + ": not a regular file"},
      {dir.path(), dir.path() + ": not a regular file"},
      {"/dev/null", "/dev/null: not a regular file"},
      {huge, huge + ": larger than 16 MiB"},
  };
  for (const auto& c : cases) {
    Outcome refused = Zxb({"zxb", c.path});
    EXPECT_EQ(refused.code, 1) << c.path;
    EXPECT_EQ(refused.out, "") << c.path;
    EXPECT_NE(refused.err.find(c.said), std::string::npos) << refused.err;
    // "cannot open" has to appear for the missing file and for no other case; the two sides of the
    // comparison must agree.
    EXPECT_EQ(refused.err.find("cannot open") != std::string::npos, c.said.starts_with("cannot"))
        << refused.err;
  }
  // True would mean that cuectl waited on the FIFO until the watchdog freed it.
  EXPECT_FALSE(fifo.Rescued());
}

TEST(CuectlZxbTest, ReadFailurePrintsWhatWasKept) {
  zxbtest::TempDir dir;
  std::string full = Schedule();
  // Cut inside Saturday's item: Monday's three items were read, in file order.
  Outcome r = Zxb({"zxb", dir.Write("cut.zxb", full.substr(0, full.size() - 10))});
  // The ten bytes cut off are the last two 4-byte fields of Saturday's item and half of the one
  // before. The incomplete item is dropped, so day 6 counts 0.
  EXPECT_EQ(r.code, 1);  // what was read is printed, but the file is damaged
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
  // Wrong usage has its own exit code, 2, apart from the 1 of a refused or damaged file.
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
  for (const char* outdoor : {"升旗仪式", "广播体操", "课外活动"}) {
    // Present in one schedule and absent from the other: the absence alone would also hold for a
    // rainy file without any items, which the loop below rules out.
    EXPECT_NE(sunny.out.find(outdoor), std::string::npos) << outdoor;
    EXPECT_EQ(rainy.out.find(outdoor), std::string::npos) << outdoor;
  }
  for (const char* both : {"第一节上课", "第一节下课", "眼保健操", "放学"}) {
    EXPECT_NE(rainy.out.find(both), std::string::npos) << both;
  }
}

}  // namespace

// 300 MB on standard input is refused as it comes: cuectl's peak memory
// stays within the input limit and a little, and nothing is written.
TEST(CuectlZxbTest, OversizedInputIsRefusedWithinItsLimit) {
  zxbtest::TempDir dir;
  const std::string outPath = dir.path() + "/out.zxb";
  const std::string errPath = dir.path() + "/err.txt";
  int input[2];
  // With O_CLOEXEC the child loses both original ends at exec. If it kept the write end, it would
  // never see the end of its input. The copy that dup2 makes does not carry the flag, so standard
  // input stays open.
  ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(input[0], STDIN_FILENO);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, STDERR_FILENO);
    execl(CUECTL_PROGRAM, "cuectl", "zxb", "--write", outPath.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit keeps the forked copy from running the test program's own
    // exit code, and 127 then fails the check for 1.
    _exit(127);
  }
  // While the parent held a read end, a write after the child's exit would block on the full pipe
  // instead of failing.
  close(input[0]);
  // Set after the fork, because an ignored signal stays ignored across exec and cuectl would
  // inherit it. With it ignored, write() returns -1 and the loop ends, where the signal would kill
  // the test.
  const auto oldPipe = signal(SIGPIPE, SIG_IGN);  // the child stops reading
  const std::string line = "item\t28800\t上课\t上课铃\tbell.mp3\t\t1\t0\t1\t1\t0\t0\t0\t0\n";
  std::string chunk;
  while (chunk.size() < (1u << 20)) chunk += line;
  size_t written = 0;
  while (written < 300u * 1000 * 1000) {
    const ssize_t n = write(input[1], chunk.data(), chunk.size());
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // Ends the child's input before the wait; a child still reading would otherwise never exit, and
  // wait4 would hang.
  close(input[1]);
  signal(SIGPIPE, oldPipe);
  int status = 0;
  rusage usage{};
  // wait4 rather than waitpid, for the resource usage of just this child; Linux gives ru_maxrss in
  // KiB.
  ASSERT_EQ(wait4(child, &status, 0, &usage), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_LT(written, 300u * 1000 * 1000) << "read to the end instead of refused on the way";
  const long peakKiB = usage.ru_maxrss;
  std::printf("peak of cuectl refusing the input: %ld KiB (limit %zu KiB)\n", peakKiB,
              kMaxZxbTextInputBytes >> 10);
  // The sanitizer's shadow memory and quarantine multiply every allocation;
  // reading all 300 MB would still be far above this bound there.
#if defined(__SANITIZE_ADDRESS__)
  constexpr size_t kOverheadFactor = 3;
#else
  constexpr size_t kOverheadFactor = 1;
#endif
  // In KiB: 65536 for the 64 MiB limit plus 16384 for the program itself, 81920 in all. With the
  // sanitizer's factor of 3 it is 212992, still below the roughly 292968 KiB of the full input.
  EXPECT_LE(static_cast<size_t>(peakKiB),
            kOverheadFactor * (kMaxZxbTextInputBytes >> 10) + 16 * 1024);
  EXPECT_NE(access(outPath.c_str(), F_OK), 0);
  std::ifstream err(errPath);
  const std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find("the input is larger than 64 MiB; nothing written"), std::string::npos)
      << said;
}
