// What cuebell plays, heard: a private PulseAudio server with a null sink
// is the sound output, and its monitor is recorded while the remotes
// command the server. Sound is a 10 ms window whose level passes a
// threshold; times are counted in samples of the recording, so they do not
// depend on when the test's own thread runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>

#include "cuebell_process.h"
#include "every_day.h"
#include "schedule/zxb_writer.h"

namespace {

using namespace cuebell_test;

class CuebellSound : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pulse.Installed())
      GTEST_SKIP()
          << "pulseaudio or parec is not installed (scripts/install-deps.sh installs them)";
    ASSERT_TRUE(pulse.Start(folder.path)) << ReadWhole(folder.path / "pulse.log");
    data = folder.path / "data";
    fs::create_directories(data / "music");
    WriteWhole(data / "music" / "tone.wav", SineWav(1000, 3));
    WriteWhole(folder.path / "cuebell.ini",
               "\xEF\xBB\xBF常用曲目=tone.wav\n常用曲目=missing.wav\n");
  }
  void StartServer() {
    ASSERT_TRUE(server.Start(
        folder.path, {"--data", data.string(), "--config", (folder.path / "cuebell.ini").string()}))
        << server.Log();
  }
  static double Seconds(long samples) { return static_cast<double>(samples) / kRate; }

  TempFolder folder;
  PrivatePulse pulse;
  fs::path data;
  CuebellProcess server;
};

TEST_F(CuebellSound, ACommonTrackSoundsWithinHalfASecondAndMuteSilencesIt) {
  StartServer();
  const size_t before = pulse.Samples();
  EXPECT_LT(pulse.Loudest(before - kRate / 10, before), 50) << "silence before the command";
  ASSERT_EQ(server.Cuectl({"common", "0"}), 0);
  pulse.WaitFor(before + kRate);
  const long onset = pulse.Onset(before);
  ASSERT_GE(onset, 0) << server.Log();
  EXPECT_LE(Seconds(onset - static_cast<long>(before)), 0.5);
  std::printf("common track 0: sound %.0f ms after the command was sent\n",
              1000 * Seconds(onset - static_cast<long>(before)));

  const size_t muted = pulse.Samples();
  ASSERT_EQ(server.Cuectl({"mute"}), 0);
  pulse.WaitFor(muted + kRate);
  EXPECT_LT(pulse.Loudest(muted + kRate * 3 / 10, muted + kRate), 50) << "muted";
  // A preset whose file is missing plays nothing and the server goes on.
  EXPECT_EQ(server.Cuectl({"common", "1"}), 0);
  EXPECT_TRUE(server.WaitForLog("missing.wav\" is missing, ignored"));
}

TEST_F(CuebellSound, AnUploadPlays) {
  StartServer();
  WriteWhole(folder.path / "上传.wav", SineWav(1000, 1));
  const size_t before = pulse.Samples();
  ASSERT_EQ(server.Cuectl({"upload", (folder.path / "上传.wav").string()}), 0);
  pulse.WaitFor(before + kRate * 3 / 2);
  const long onset = pulse.Onset(before);
  ASSERT_GE(onset, 0) << server.Log();
  EXPECT_LE(Seconds(onset - static_cast<long>(before)), 1.0);
}

TEST_F(CuebellSound, ATimetableItemPlaysAtItsSecond) {
  // An item 5 s from now on every weekday (the test may run at any day).
  using Clock = std::chrono::system_clock;
  const auto now = Clock::now();
  const std::time_t dueTime = Clock::to_time_t(now) + 5;
  std::tm local{};
  localtime_r(&dueTime, &local);
  if (local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec < 10)
    GTEST_SKIP() << "too close to midnight for an item 5 s from now";
  const CZxb zxb =
      EveryDay({{local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, u"一千赫", u"tone.wav"}});
  ASSERT_TRUE(SaveZxbFile((data / "晴天.zxb").string(), zxb).Ok());
  StartServer();
  // Where the item's second falls in the recording.
  const size_t mark = pulse.Samples();
  const double untilDue =
      std::chrono::duration<double>(Clock::from_time_t(dueTime) - Clock::now()).count();
  const long expected = static_cast<long>(mark) + static_cast<long>(untilDue * kRate);
  pulse.WaitFor(static_cast<size_t>(expected + kRate));
  const long onset = pulse.Onset(mark);
  ASSERT_GE(onset, 0) << server.Log();
  std::printf("timetable item: sound %.0f ms after its second began\n",
              1000 * Seconds(onset - expected));
  EXPECT_GE(Seconds(onset - expected), -0.05) << "not before its time";
  EXPECT_LE(Seconds(onset - expected), 0.3);
  EXPECT_TRUE(server.WaitForLog("\"一千赫\": playing"));
}

TEST_F(CuebellSound, ReadTextIsSpokenAndTheMusicGoesOnAfterIt) {
  WriteWhole(data / "music" / "long.wav", SineWav(440, 20, 4000));
  StartServer();
  const size_t before = pulse.Samples();
  ASSERT_EQ(server.Cuectl({"play", "0"}), 0);  // long.wav, first in name order
  pulse.WaitFor(before + kRate);
  ASSERT_GE(pulse.Onset(before, 1000), 0) << "the music plays";
  ASSERT_EQ(server.Cuectl({"say", "上课了"}), 0);
  EXPECT_TRUE(server.WaitForLog("announcement speaking", 10s)) << server.Log();
  EXPECT_TRUE(server.WaitForLog("after the announcement: current 0", 15s)) << server.Log();
  // Speech is louder and wider than the quiet 440 Hz tone.
  const size_t after = pulse.Samples();
  pulse.WaitFor(after + kRate / 2);
  EXPECT_GT(pulse.Loudest(before + kRate, after), 4000) << "the speech was heard";
  EXPECT_GT(pulse.Loudest(after + kRate / 5, after + kRate / 2), 1000) << "the music goes on";
}

}  // namespace
