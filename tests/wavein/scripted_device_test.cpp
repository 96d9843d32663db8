// The wave-input calls on the scripted device: samples, pacing, the buffer
// rules, events, and every injectable failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QString>
#include <QtEndian>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "platform/wavein/scripted/wave_in_script.h"
#include "tests/wavein/capture_fixture.h"

namespace {

using namespace wavein_test;
using wavein::Call;

int16_t Sample16(const std::vector<char>& pcm, size_t i) {
  return qFromLittleEndian<int16_t>(pcm.data() + 2 * i);
}

class ScriptedDeviceTest : public ::testing::Test {
 protected:
  void Use(const wavein::Script& s) { ASSERT_TRUE(wavein::UseScriptedDevice(s)); }
  void TearDown() override { wavein::UseAlsaDevice(); }
};

// As fast as taken, the sine comes back sample for sample, its phase running
// on across buffers, and every block full.
TEST_F(ScriptedDeviceTest, SineAsFastAsTakenIsExactAcrossBuffers) {
  wavein::Script s;
  s.source = wavein::Source::Sine;
  s.sineHz = 440;
  s.pace = wavein::Pace::AsFastAsTaken;
  Use(s);
  Capture c(Format(1, 44100, 16));
  ASSERT_EQ(c.openResult, MMSYSERR_NOERROR);
  ASSERT_EQ(c.QueueAllAndStart(), MMSYSERR_NOERROR);
  ASSERT_TRUE(PumpUntil([&] { return c.captured.size() >= 2 * 88200; }, 5000));
  c.Finish();

  for (const Received& r : c.receiver.events) {
    if (r.message != MM_WIM_DATA) continue;
    EXPECT_EQ(r.flags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  }
  EXPECT_EQ(c.receiver.events.front().message, MM_WIM_OPEN);
  EXPECT_EQ(c.receiver.events.back().message, MM_WIM_CLOSE);
  const size_t n = c.captured.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    const double v = 0.5 * std::sin(2 * std::numbers::pi * std::fmod(440.0 * i / 44100, 1.0));
    ASSERT_EQ(Sample16(c.captured, i), static_cast<int16_t>(std::lround(32767 * v)))
        << "sample " << i;
  }
  const auto counts = wavein::ScriptedCounts();
  EXPECT_EQ(counts.openDevices, 0);
  EXPECT_EQ(counts.bytesCaptured, c.captured.size());
  EXPECT_EQ(counts.framesDropped, 0u);
  EXPECT_EQ(counts.lastFormat.nSamplesPerSec, 44100u);
}

// Real time: blocks come at the sound's own pace; a reset returns the buffer
// being filled with what it holds.
TEST_F(ScriptedDeviceTest, RealTimePaceAndPartialBufferOnReset) {
  wavein::Script s;
  s.source = wavein::Source::Ramp;
  Use(s);
  Capture c(Format(1, 44100, 16));
  ASSERT_EQ(c.QueueAllAndStart(), MMSYSERR_NOERROR);
  const auto start = std::chrono::steady_clock::now();
  PumpFor(1000);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double captured = c.captured.size() / 88200.0;
  EXPECT_LE(captured, seconds + 0.02);
  EXPECT_GE(captured, seconds - 0.15);  // at most one block (46 ms) and a slow turn behind
  // Stop re-queuing; once a buffer is partly filled, reset. From here every
  // buffer comes back once more: seven events.
  c.requeue = false;
  const int returned = c.receiver.Count(MM_WIM_DATA);
  ASSERT_TRUE(PumpUntil(
      [&] {
        return c.receiver.Count(MM_WIM_DATA) > returned &&
               wavein::ScriptedCounts().bytesCaptured % 4096 != 0;
      },
      1000));
  ASSERT_EQ(waveInReset(c.hwi), MMSYSERR_NOERROR);
  const uint64_t bytesCaptured = wavein::ScriptedCounts().bytesCaptured;  // no more after reset
  ASSERT_TRUE(PumpUntil([&] { return c.receiver.Count(MM_WIM_DATA) == returned + 7; }, 1000));
  PumpFor(20);
  EXPECT_EQ(c.receiver.Count(MM_WIM_DATA), returned + 7);
  // What was captured came back, in whole frames; the buffer being filled
  // at the reset came back partly filled, the ones behind it empty.
  uint64_t sum = 0;
  int partial = 0;
  bool afterPartial = false;
  for (const Received& r : c.receiver.events) {
    if (r.message != MM_WIM_DATA) continue;
    sum += r.bytes;
    EXPECT_EQ(r.bytes % 2, 0u);
    if (afterPartial) {
      EXPECT_EQ(r.bytes, 0u);
    }
    if (r.bytes > 0 && r.bytes < 4096) ++partial, afterPartial = true;
  }
  EXPECT_EQ(sum, bytesCaptured);
  EXPECT_EQ(sum, c.captured.size());
  EXPECT_EQ(partial, bytesCaptured % 4096 != 0 ? 1 : 0);
  // The ramp runs on without a gap: sample i is i.
  for (size_t i = 0; i < c.captured.size() / 2; ++i)
    ASSERT_EQ(Sample16(c.captured, i), static_cast<int16_t>(i)) << "sample " << i;
  c.Finish();
  EXPECT_EQ(wavein::ScriptedCounts().framesDropped, 0u);
}

// In real time, sound that falls due while no buffer is queued is lost.
TEST_F(ScriptedDeviceTest, RealTimeLosesSoundWithoutBuffers) {
  wavein::Script s;
  s.source = wavein::Source::Ramp;
  Use(s);
  Capture c(Format(1, 44100, 16), 1, 4410);
  c.requeue = false;
  ASSERT_EQ(c.QueueAllAndStart(), MMSYSERR_NOERROR);
  ASSERT_TRUE(PumpUntil([&] { return c.receiver.Count(MM_WIM_DATA) == 1; }, 1000));
  PumpFor(300);
  WAVEHDR& h = c.ring.headers[0];
  ASSERT_EQ(waveInUnprepareHeader(c.hwi, &h, sizeof h), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInPrepareHeader(c.hwi, &h, sizeof h), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInAddBuffer(c.hwi, &h, sizeof h), MMSYSERR_NOERROR);
  ASSERT_TRUE(PumpUntil([&] { return c.receiver.Count(MM_WIM_DATA) == 2; }, 1000));
  const int16_t next = Sample16(c.captured, 2205);
  EXPECT_GT(next, 2205 + 44100 / 5) << "the second block continues after the gap";
  EXPECT_GT(wavein::ScriptedCounts().framesDropped, 44100u / 5);
  c.Finish();
}

// Ramp samples in every format: left n, right its complement.
TEST_F(ScriptedDeviceTest, RampInEveryFormat) {
  for (uint16_t bits : {8, 16}) {
    for (uint16_t channels : {1, 2}) {
      SCOPED_TRACE(testing::Message() << bits << " bits, " << channels << " channels");
      wavein::Script s;
      s.source = wavein::Source::Ramp;
      s.pace = wavein::Pace::AsFastAsTaken;
      s.limitBytes = 3000;
      Use(s);
      Capture c(Format(channels, 22050, bits), 3, 1024);
      ASSERT_EQ(c.openResult, MMSYSERR_NOERROR);
      ASSERT_EQ(c.QueueAllAndStart(), MMSYSERR_NOERROR);
      ASSERT_TRUE(PumpUntil(
          [&] { return c.captured.size() >= size_t(3000 - 3000 % (channels * bits / 8)); }, 2000));
      PumpFor(20);
      c.Finish();
      const size_t frameBytes = channels * bits / 8;
      ASSERT_EQ(c.captured.size(), 3000 - 3000 % frameBytes);  // the limit, in whole frames
      for (size_t i = 0; i < c.captured.size() / frameBytes; ++i) {
        const char* f = c.captured.data() + i * frameBytes;
        if (bits == 8) {
          ASSERT_EQ(uint8_t(f[0]), uint8_t(i));
          if (channels == 2) {
            ASSERT_EQ(uint8_t(f[1]), uint8_t(~i));
          }
        } else {
          ASSERT_EQ(qFromLittleEndian<uint16_t>(f), uint16_t(i));
          if (channels == 2) {
            ASSERT_EQ(qFromLittleEndian<uint16_t>(f + 2), uint16_t(~i));
          }
        }
      }
    }
  }
}

// A file's PCM (the data chunk of a WAV file), then silence or the file again.
TEST_F(ScriptedDeviceTest, FileSamplesThenSilenceOrLoop) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("scripted_device_test." + std::to_string(getpid()) + ".wav");
  std::vector<char> pcm(1000);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = char(i * 7 + 1);
  {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) {
      char b[4];
      qToLittleEndian(v, b);
      out.write(b, 4);
    };
    out.write("RIFF", 4);
    u32(36 + 8 + 1000);
    out.write("WAVEfmt ", 8);
    u32(16);
    const char fmt[16] = {
        1, 0, 1, 0,  0x44, static_cast<char>(0xAC), 0, 0, static_cast<char>(0x88), 0x58, 1,
        0, 2, 0, 16, 0};
    out.write(fmt, 16);
    out.write("LIST", 4);
    u32(4);
    out.write("abcd", 4);
    out.write("data", 4);
    u32(1000);
    out.write(pcm.data(), 1000);
  }
  for (bool loop : {false, true}) {
    SCOPED_TRACE(loop ? "loop" : "then silence");
    wavein::Script s;
    s.source = wavein::Source::File;
    s.filePath = path.string();
    s.fileLoop = loop;
    s.pace = wavein::Pace::AsFastAsTaken;
    Use(s);
    Capture c(Format(1, 44100, 16), 2, 1200);
    ASSERT_EQ(c.QueueAllAndStart(), MMSYSERR_NOERROR);
    ASSERT_TRUE(PumpUntil([&] { return c.captured.size() >= 2400; }, 2000));
    c.Finish();
    ASSERT_TRUE(std::equal(pcm.begin(), pcm.end(), c.captured.begin()));
    for (size_t i = 1000; i < 2400; ++i)
      ASSERT_EQ(c.captured[i], loop ? pcm[(i - 1000) % 1000] : 0) << i;
  }
  std::filesystem::remove(path);
  wavein::Script missing;
  missing.source = wavein::Source::File;
  missing.filePath = "/nonexistent/file.wav";
  std::string error;
  EXPECT_FALSE(wavein::UseScriptedDevice(missing, &error));
  EXPECT_NE(error.find("/nonexistent/file.wav"), std::string::npos);
}

// A device that never gives buffers back, not even on reset or close; the
// close still comes through, and the device touches the buffers no more.
TEST_F(ScriptedDeviceTest, NeverReturnBuffers) {
  wavein::Script s;
  s.source = wavein::Source::Sine;
  s.neverReturnBuffers = true;
  Use(s);
  auto c = std::make_unique<Capture>(Format(1, 44100, 16));
  ASSERT_EQ(c->QueueAllAndStart(), MMSYSERR_NOERROR);
  PumpFor(200);
  EXPECT_EQ(waveInReset(c->hwi), MMSYSERR_NOERROR);
  PumpFor(50);
  EXPECT_EQ(c->receiver.Count(MM_WIM_DATA), 0);
  // Still held: they cannot be unprepared.
  EXPECT_EQ(waveInUnprepareHeader(c->hwi, &c->ring.headers[0], sizeof(WAVEHDR)),
            WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInClose(c->hwi), MMSYSERR_NOERROR);
  c->hwi = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return c->receiver.Count(MM_WIM_CLOSE) == 1; }, 1000));
  EXPECT_EQ(c->receiver.Count(MM_WIM_DATA), 0);
  c.reset();  // the buffers are freed: nothing may write to them (ASan)
  PumpFor(100);
  EXPECT_EQ(wavein::ScriptedCounts().openDevices, 0);
}

// Each call fails when the script says so, returns the script's code and
// does nothing else.
TEST_F(ScriptedDeviceTest, InjectedFailures) {
  const WAVEFORMATEX format = Format(1, 44100, 16);
  wavein::Script s;
  s.source = wavein::Source::Sine;
  s.pace = wavein::Pace::AsFastAsTaken;

  {  // open
    s.failures = {{Call::Open, 1, 1, MMSYSERR_ALLOCATED}};
    Use(s);
    Receiver r;
    HWAVEIN hwi = reinterpret_cast<HWAVEIN>(1);
    EXPECT_EQ(waveInOpen(&hwi, 0, &format, &r, 0, CALLBACK_WINDOW), MMSYSERR_ALLOCATED);
    EXPECT_EQ(hwi, nullptr);
    EXPECT_EQ(wavein::ScriptedCounts().openDevices, 0);
    EXPECT_EQ(waveInOpen(&hwi, 0, &format, &r, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);  // once
    EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
    QCoreApplication::removePostedEvents(&r);
  }
  {  // start: nothing is captured
    s.failures = {{Call::Start, 1, 1, MMSYSERR_NOMEM}};
    Use(s);
    Capture c(format);
    EXPECT_EQ(c.QueueAllAndStart(), MMSYSERR_NOMEM);
    PumpFor(100);
    EXPECT_EQ(c.receiver.Count(MM_WIM_DATA), 0);
    c.Finish();
    EXPECT_EQ(c.receiver.Count(MM_WIM_DATA), 7);  // given back, empty, by the reset
    for (const auto& r : c.receiver.events)
      if (r.message == MM_WIM_DATA) {
        EXPECT_EQ(r.bytes, 0u);
      }
  }
  {  // prepare and add: that buffer is not taken
    for (Call call : {Call::Prepare, Call::Add}) {
      s.failures = {{call, 3, 1, MMSYSERR_ERROR}};
      Use(s);
      Capture c(format);
      int failed = 0;
      for (auto& h : c.ring.headers) {
        MMRESULT r = waveInPrepareHeader(c.hwi, &h, sizeof h);
        if (r == MMSYSERR_NOERROR) r = waveInAddBuffer(c.hwi, &h, sizeof h);
        failed += r == MMSYSERR_ERROR;
      }
      EXPECT_EQ(failed, 1);
      EXPECT_FALSE(c.ring.headers[2].dwFlags & WHDR_INQUEUE);
      c.requeue = false;
      EXPECT_EQ(waveInStart(c.hwi), MMSYSERR_NOERROR);
      ASSERT_TRUE(PumpUntil([&] { return c.receiver.Count(MM_WIM_DATA) == 6; }, 2000));
      c.Finish();
    }
  }
  {  // unprepare: the header stays prepared
    s.failures = {{Call::Unprepare, 1, 1, MMSYSERR_ERROR}};
    Use(s);
    Capture c(format);
    c.requeue = false;
    ASSERT_EQ(c.QueueAllAndStart(), MMSYSERR_NOERROR);
    ASSERT_TRUE(PumpUntil([&] { return c.receiver.Count(MM_WIM_DATA) == 7; }, 2000));
    EXPECT_EQ(waveInUnprepareHeader(c.hwi, &c.ring.headers[0], sizeof(WAVEHDR)), MMSYSERR_ERROR);
    EXPECT_TRUE(c.ring.headers[0].dwFlags & WHDR_PREPARED);
    EXPECT_EQ(waveInUnprepareHeader(c.hwi, &c.ring.headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_FALSE(c.ring.headers[0].dwFlags & WHDR_PREPARED);
    c.Finish();
  }
  {  // reset: the buffers stay queued; the close gives them back
    s.failures = {{Call::Reset, 1, 1, MMSYSERR_ERROR}};
    s.pace = wavein::Pace::RealTime;
    Use(s);
    Capture c(format);
    c.requeue = false;
    ASSERT_EQ(c.QueueAllAndStart(), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInReset(c.hwi), MMSYSERR_ERROR);
    PumpFor(30);
    const int before = c.receiver.Count(MM_WIM_DATA);
    EXPECT_LT(before, 7);
    EXPECT_EQ(waveInClose(c.hwi), MMSYSERR_NOERROR);
    c.hwi = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return c.receiver.Count(MM_WIM_CLOSE) == 1; }, 1000));
    EXPECT_EQ(c.receiver.Count(MM_WIM_DATA), 7);
    EXPECT_EQ(c.receiver.events.back().message, MM_WIM_CLOSE);
    s.pace = wavein::Pace::AsFastAsTaken;
  }
  {  // close: refused, the buffers are let go of without an event, the
     // handle stays open until closed again
    s.failures = {{Call::Close, 1, 1, MMSYSERR_ERROR}};
    Use(s);
    auto c = std::make_unique<Capture>(format);
    c->requeue = false;
    ASSERT_EQ(c->QueueAllAndStart(), MMSYSERR_NOERROR);
    HWAVEIN hwi = c->hwi;
    EXPECT_EQ(waveInClose(hwi), MMSYSERR_ERROR);
    c->hwi = nullptr;
    EXPECT_EQ(wavein::ScriptedCounts().openDevices, 1);
    c.reset();  // buffers freed while the device is still open (ASan)
    PumpFor(50);
    Receiver r;
    Capture second(format);  // other devices are not held up by it
    EXPECT_EQ(second.openResult, MMSYSERR_NOERROR);
    second.Finish();
    EXPECT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);  // its target is gone: nothing is posted
    EXPECT_EQ(waveInClose(hwi), MMSYSERR_INVALHANDLE);
  }
  {  // a refused close is cleaned up by the next selection
    Use(s);
    Capture c(format);
    EXPECT_EQ(waveInClose(c.hwi), MMSYSERR_ERROR);
    c.hwi = nullptr;
    Use(s);
    EXPECT_EQ(wavein::ScriptedCounts().openDevices, 0);
  }
  {  // every call from the third on
    s.failures = {{Call::Add, 3, 0, WAVERR_BADFORMAT}};
    Use(s);
    Capture c(format);
    int failed = 0;
    for (auto& h : c.ring.headers) {
      waveInPrepareHeader(c.hwi, &h, sizeof h);
      failed += waveInAddBuffer(c.hwi, &h, sizeof h) == WAVERR_BADFORMAT;
    }
    EXPECT_EQ(failed, 5);
    EXPECT_EQ(wavein::ScriptedCounts().Of(Call::Add), 7);
  }
}

TEST_F(ScriptedDeviceTest, CallsCheckTheirArguments) {
  wavein::Script s;
  s.inputDevices = 2;
  s.outputDevices = 3;
  Use(s);
  EXPECT_EQ(waveInGetNumDevs(), 2u);
  EXPECT_EQ(waveOutGetNumDevs(), 3u);
  Receiver r;
  HWAVEIN hwi = nullptr;
  const WAVEFORMATEX good = Format(1, 44100, 16);
  EXPECT_EQ(waveInOpen(&hwi, 2, &good, &r, 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveInOpen(&hwi, 0, &good, nullptr, 0, CALLBACK_WINDOW), MMSYSERR_INVALFLAG);
  EXPECT_EQ(waveInOpen(&hwi, 0, &good, &r, 0, 0x00050000), MMSYSERR_INVALFLAG);
  EXPECT_EQ(waveInOpen(nullptr, 0, &good, &r, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveInOpen(&hwi, 0, nullptr, &r, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
  WAVEFORMATEX bad[] = {Format(3, 44100, 16), Format(1, 44100, 24), Format(1, 4000, 16),
                        Format(1, 44100, 16), Format(1, 44100, 16)};
  bad[3].nBlockAlign = 4;
  bad[4].wFormatTag = 3;
  for (const WAVEFORMATEX& f : bad)
    EXPECT_EQ(waveInOpen(&hwi, 0, &f, &r, 0, CALLBACK_WINDOW), WAVERR_BADFORMAT);
  ASSERT_EQ(waveInOpen(&hwi, WAVE_MAPPER, &good, &r, 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  char data[4096];
  WAVEHDR h{};
  h.lpData = data;
  h.dwBufferLength = 1;  // no whole frame
  EXPECT_EQ(waveInPrepareHeader(hwi, &h, sizeof h), MMSYSERR_INVALPARAM);
  h.dwBufferLength = sizeof data;
  EXPECT_EQ(waveInPrepareHeader(hwi, &h, sizeof h - 1), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveInPrepareHeader(hwi, nullptr, sizeof h), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveInAddBuffer(hwi, &h, sizeof h), WAVERR_UNPREPARED);
  EXPECT_EQ(waveInPrepareHeader(hwi, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInPrepareHeader(hwi, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInAddBuffer(hwi, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_EQ(h.dwFlags & (WHDR_PREPARED | WHDR_INQUEUE | WHDR_DONE), WHDR_PREPARED | WHDR_INQUEUE);
  EXPECT_EQ(waveInAddBuffer(hwi, &h, sizeof h), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInPrepareHeader(hwi, &h, sizeof h), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInUnprepareHeader(hwi, &h, sizeof h), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInStart(hwi), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
  // The events posted before the close still come, in order, with the
  // closed handle; calls with it are refused.
  ASSERT_TRUE(PumpUntil([&] { return r.Count(MM_WIM_CLOSE) == 1; }, 1000));
  ASSERT_EQ(r.events.size(), 3u);
  EXPECT_EQ(r.events[0].message, MM_WIM_OPEN);
  EXPECT_EQ(r.events[1].message, MM_WIM_DATA);
  EXPECT_EQ(r.events[1].header, &h);
  EXPECT_EQ(r.events[1].handle, hwi);
  EXPECT_EQ(r.events[2].message, MM_WIM_CLOSE);
  EXPECT_EQ(waveInUnprepareHeader(hwi, &h, sizeof h), MMSYSERR_INVALHANDLE);
  for (auto call : {waveInStart, waveInReset, waveInClose})
    EXPECT_EQ(call(hwi), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInStart(nullptr), MMSYSERR_INVALHANDLE);

  // CALLBACK_NULL: no events at all.
  ASSERT_EQ(waveInOpen(&hwi, 0, &good, nullptr, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(hwi), MMSYSERR_NOERROR);
}

TEST_F(ScriptedDeviceTest, ErrorTexts) {
  char text[100];
  for (MMRESULT code :
       {MMSYSERR_NOERROR, MMSYSERR_ERROR, MMSYSERR_BADDEVICEID, MMSYSERR_NOTENABLED,
        MMSYSERR_ALLOCATED, MMSYSERR_INVALHANDLE, MMSYSERR_NODRIVER, MMSYSERR_NOMEM,
        MMSYSERR_NOTSUPPORTED, MMSYSERR_BADERRNUM, MMSYSERR_INVALFLAG, MMSYSERR_INVALPARAM,
        WAVERR_BADFORMAT, WAVERR_STILLPLAYING, WAVERR_UNPREPARED}) {
    ASSERT_EQ(waveInGetErrorText(code, text, sizeof text), MMSYSERR_NOERROR) << code;
    // Chinese, whatever the locale: a sentence of CJK characters in UTF-8.
    const QString chinese = QString::fromUtf8(text);
    EXPECT_EQ(chinese.toUtf8(), QByteArray(text)) << code;
    EXPECT_GE(chinese.size(), 6) << code;
    EXPECT_TRUE(chinese.endsWith(QStringLiteral("。"))) << code;
    EXPECT_TRUE(chinese.front().script() == QChar::Script_Han) << code;
  }
  char none[100];
  ASSERT_EQ(waveInGetErrorText(MMSYSERR_NODRIVER, none, sizeof none), MMSYSERR_NOERROR);
  EXPECT_STREQ(none, "没有可用的录音设备。");
  // Cut to fit before a character: 8 bytes hold two characters of three bytes.
  ASSERT_EQ(waveInGetErrorText(MMSYSERR_ALLOCATED, text, 8), MMSYSERR_NOERROR);
  EXPECT_STREQ(text, "录音");
  ASSERT_EQ(waveInGetErrorText(MMSYSERR_ALLOCATED, text, 2), MMSYSERR_NOERROR);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(waveInGetErrorText(999, text, sizeof text), MMSYSERR_BADERRNUM);
  EXPECT_EQ(waveInGetErrorText(0, text, 0), MMSYSERR_INVALPARAM);
  EXPECT_EQ(waveInGetErrorText(0, nullptr, 10), MMSYSERR_INVALPARAM);
}

// Several devices at once, each with its own events.
TEST_F(ScriptedDeviceTest, DevicesAreIndependent) {
  wavein::Script s;
  s.source = wavein::Source::Ramp;
  s.pace = wavein::Pace::AsFastAsTaken;
  Use(s);
  Capture a(Format(1, 44100, 16)), b(Format(2, 48000, 16));
  ASSERT_EQ(a.QueueAllAndStart(), MMSYSERR_NOERROR);
  ASSERT_EQ(b.QueueAllAndStart(), MMSYSERR_NOERROR);
  ASSERT_TRUE(
      PumpUntil([&] { return a.captured.size() > 100000 && b.captured.size() > 100000; }, 3000));
  a.Finish();
  b.Finish();
  for (const auto& r : a.receiver.events) EXPECT_TRUE(r.handle == a.receiver.events[0].handle);
  EXPECT_NE(a.receiver.events[0].handle, b.receiver.events[0].handle);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
