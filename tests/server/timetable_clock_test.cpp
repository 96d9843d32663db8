// The timetable's timer under a wall clock that steps (NTP, an administrator):
// the clock is the real one plus an offset the test moves, starting at noon
// today so no window reaches over midnight.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cuebell_process.h"
#include "platform/codepage/unicode.h"
#include "schedule/zxb_writer.h"
#include "server/timetable.h"

namespace {

using namespace cuebell_test;
constexpr gint64 kSecond = 1000000;

std::atomic<gint64> g_offset{0};
gint64 SteppedClock() { return g_get_real_time() + g_offset.load(); }

// Today's local noon plus `seconds` (microseconds since the epoch).
gint64 NoonPlus(double seconds) {
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  day.tm_hour = 12;
  day.tm_min = 0;
  day.tm_sec = 0;
  day.tm_isdst = -1;
  return static_cast<gint64>(std::mktime(&day)) * kSecond + static_cast<gint64>(seconds * kSecond);
}

struct Played {
  std::string title;
  double at;  // seconds after noon on the stepped clock
};

class TimetableClock : public ::testing::Test {
 protected:
  // 晴天.zxb with an automatic item at each (title, seconds after noon).
  void WriteTimetable(const std::vector<std::pair<std::u16string, int>>& items) {
    CZxb zxb;
    for (auto& day : zxb.days)
      for (const auto& [title, at] : items) {
        ZxbItem item;
        item.startSeconds = 12 * 3600 + at;
        item.title = title;
        item.fileName = u"x.wav";
        item.playMode = 1;
        item.useDefaultParams = 1;
        day.push_back(item);
      }
    std::string bytes;
    ASSERT_TRUE(ZxbFileBytes(zxb, bytes));
    WriteWhole(folder.path / "晴天.zxb", bytes);
  }
  // Starts the timetable with the clock at noon + `seconds`.
  void Start(double seconds) {
    g_offset = NoonPlus(seconds) - g_get_real_time();
    timetable = std::make_unique<cuebell::CTimetable>(
        folder.path.string(),
        [this](const ZxbItem& item) {
          played.push_back({codepage::Utf16ToUtf8(item.title),
                            static_cast<double>(SteppedClock() - NoonPlus(0)) / kSecond});
        },
        SteppedClock);
    std::string detail;
    ASSERT_EQ(timetable->Switch(0, detail), cuebell::SwitchResult::Done) << detail;
    timetable->Start();
  }
  // Runs the main loop for `seconds` of real time.
  static void Run(double seconds) {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::microseconds(static_cast<gint64>(seconds * kSecond));
    while (std::chrono::steady_clock::now() < until) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      g_usleep(2000);
    }
  }
  static void Step(double seconds) { g_offset += static_cast<gint64>(seconds * kSecond); }
  std::string Titles() const {
    std::string titles;
    for (const Played& p : played) titles += p.title + " at " + std::to_string(p.at) + "; ";
    return titles;
  }

  TempFolder folder;
  std::unique_ptr<cuebell::CTimetable> timetable;
  std::vector<Played> played;
};

// Forward 30 s: the item stepped over is not played, the one just after the
// new time is played at its second, not skipped or held to the next recheck.
TEST_F(TimetableClock, AStepForwardSkipsOnlyWhatItSteppedOver) {
  WriteTimetable({{u"跨过", 10}, {u"之后", 33}});
  Start(0.5);
  Run(1);
  Step(30);  // 12:00:01.5 -> 12:00:31.5
  Run(3.5);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].title, "之后");
  EXPECT_GE(played[0].at, 33.0);
  EXPECT_LT(played[0].at, 33.5);
}

// Back 2 s after two items played: neither plays again; the next one plays
// once at its time.
TEST_F(TimetableClock, AStepBackReplaysNothing) {
  WriteTimetable({{u"一", 1}, {u"二", 2}, {u"四", 4}});
  Start(0.5);
  Run(2.2);  // 一 and 二 played
  Step(-2);  // 12:00:02.7 -> 12:00:00.7
  Run(4);
  ASSERT_EQ(played.size(), 3u);
  EXPECT_EQ(played[0].title, "一");
  EXPECT_EQ(played[1].title, "二");
  EXPECT_EQ(played[2].title, "四");
  EXPECT_GE(played[2].at, 4.0);
  EXPECT_LT(played[2].at, 4.5);
}

// A clock that was ahead (a hardware clock kept in local time read as UTC)
// corrected back: what played while it was ahead does not play again, but
// the items between the true time and the time it showed, never played,
// play at their time instead of waiting for the clock to catch up; so does
// one past the time it showed. Nothing before the new time is played late.
TEST_F(TimetableClock, AStepBackPlaysWhatNeverPlayedInTheSpanItReturnsTo) {
  WriteTimetable({{u"之前", 1}, {u"未响", 2}, {u"已响", 5}, {u"之后", 6}});
  Start(4.5);
  Run(1);    // 已响 played at 12:00:05
  Step(-4);  // 12:00:05.5 -> 12:00:01.5
  Run(5);
  ASSERT_EQ(played.size(), 3u) << Titles();
  EXPECT_EQ(played[0].title, "已响");
  EXPECT_EQ(played[1].title, "未响");
  EXPECT_GE(played[1].at, 2.0);
  EXPECT_LT(played[1].at, 2.5);
  EXPECT_EQ(played[2].title, "之后");
  EXPECT_GE(played[2].at, 6.0);
  EXPECT_LT(played[2].at, 6.5);
}

}  // namespace
