// ALSA's "null" device returns silence as fast as it is read: the service
// must hold it to the sound's own pace instead of spinning or flooding.
#include <gtest/gtest.h>
#include <time.h>

#include <QCoreApplication>
#include <chrono>

#include "platform/alsa/alsa_library.h"
#include "platform/wavein/device_hook.h"
#include "tests/wavein/capture_fixture.h"

namespace {

using namespace wavein_test;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

TEST(AlsaNullTest, NullDeviceIsHeldToRealTime) {
  wavein::UseAlsaDevice("null");
  Capture c(Format(1, 44100, 16));
  ASSERT_EQ(c.openResult, MMSYSERR_NOERROR);
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(c.QueueAllAndStart(), MMSYSERR_NOERROR);
  PumpFor(2000);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = CpuSeconds() - cpu0;
  const double captured = c.captured.size() / 88200.0;
  c.Finish();
  EXPECT_EQ(c.receiver.events.back().message, MM_WIM_CLOSE);
  // No more than the time passed (2 % ahead, a quarter second of lead, one block).
  EXPECT_LE(captured, wall * 1.02 + 0.25 + 0.05);
  EXPECT_GE(captured, wall * 0.5);  // it does deliver (a slow, loaded machine drops some)
  // Blocks of 46 ms: about 22 a second, not thousands.
  EXPECT_LE(c.receiver.Count(MM_WIM_DATA), int((wall * 1.02 + 0.35) * 88200 / 4096) + 8);
  EXPECT_LT(cpu, 0.2 * wall) << "the capture spins";
  for (char b : c.captured) ASSERT_EQ(b, 0);
  wavein::UseAlsaDevice();
}

// The first start uses the device as its opening prepared it; a start after
// a reset (which stopped the device) must prepare it again and deliver.
TEST(AlsaNullTest, DeliversAgainAfterResetAndStart) {
  wavein::UseAlsaDevice("null");
  Capture c(Format(1, 44100, 16));
  ASSERT_EQ(c.openResult, MMSYSERR_NOERROR);
  ASSERT_EQ(c.QueueAllAndStart(), MMSYSERR_NOERROR);
  ASSERT_TRUE(PumpUntil([&] { return c.receiver.Count(MM_WIM_DATA) >= 3; }, 5000));
  ASSERT_EQ(waveInReset(c.hwi), MMSYSERR_NOERROR);
  PumpFor(100);  // the returned buffers are queued again as they come back
  const int before = c.receiver.Count(MM_WIM_DATA);
  ASSERT_EQ(waveInStart(c.hwi), MMSYSERR_NOERROR);
  EXPECT_TRUE(PumpUntil([&] { return c.receiver.Count(MM_WIM_DATA) >= before + 3; }, 5000))
      << "nothing came after the second start";
  c.Finish();
  wavein::UseAlsaDevice();
}

// A device that cannot be opened says so with a code that has a text.
TEST(AlsaNullTest, MissingDeviceIsReported) {
  wavein::UseAlsaDevice("cue_no_such_device");
  Receiver r;
  HWAVEIN hwi = nullptr;
  const WAVEFORMATEX f = Format(1, 44100, 16);
  const MMRESULT result = waveInOpen(&hwi, 0, &f, &r, 0, CALLBACK_WINDOW);
  EXPECT_EQ(result, MMSYSERR_NODRIVER);
  EXPECT_EQ(hwi, nullptr);
  char text[100];
  EXPECT_EQ(waveInGetErrorText(result, text, sizeof text), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInGetNumDevs(), 1u);
  wavein::UseAlsaDevice();
}

// libasound is loaded when a device is first opened. Without it, or with a
// library that lacks ALSA's calls, there is no capture device (as with no
// sound card); with it back, "null" opens again.
TEST(AlsaNullTest, WithoutLibasoundThereIsNoDriver) {
  wavein::UseAlsaDevice("null");
  for (const char* library : {"libcue-no-such-asound.so.2", "libm.so.6"}) {
    alsa::UseLibrary(library);
    Capture c(Format(1, 44100, 16));
    EXPECT_EQ(c.openResult, MMSYSERR_NODRIVER) << library;
    EXPECT_EQ(c.hwi, nullptr) << library;
  }
  alsa::UseLibrary(nullptr);
  Capture c(Format(1, 44100, 16));
  EXPECT_EQ(c.openResult, MMSYSERR_NOERROR);
  c.Finish();
  wavein::UseAlsaDevice();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
