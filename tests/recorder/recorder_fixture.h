// What the recorder tests share: a recorder over a window of its own in a
// temporary folder, captured message boxes (as in the dialog fixture of
// tests/support), the scripted device, and the checks of finished files
// (WAV bytes, MP3 frames, decoded PCM).
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deskcue/recorder/wave_recorder.h"
#include "platform/ui/message_box.h"
#include "platform/wavein/scripted/wave_in_script.h"
#include "tests/support/dialog_fixture.h"

// A disk with so many bytes of room left, shared by the files made on it.
struct TestDisk {
  int64_t room = INT64_MAX;
};
// Files that take bytes while the disk has room, then fail as a full disk
// does (a write that fits partly writes that part).
OutputFileMaker FilesOn(std::shared_ptr<TestDisk> disk);

class RecorderFixture {
 public:
  RecorderFixture();
  ~RecorderFixture();

  // Selects the scripted device (fails the test's process when it cannot).
  static void UseScript(const wavein::Script& script);
  // A recorder over a 337 x 96 place of the window, ready (Initialize done)
  // with device 0 and 4096-byte buffers, loading `library` for MP3.
  CWaveRecorder& Make(const QString& library = QString::fromLatin1(LAME_ENC_PATH));
  // The temporary folder, ending in "/", and a file in it.
  QString folder() const { return m_dir.path() + "/"; }
  QString Path(const QString& name) const { return folder() + name; }
  QStringList Texts() const;  // the message boxes' texts, in order
  // Runs the event loop until cond holds or ms pass; cond's final value.
  static bool PumpUntil(const std::function<bool()>& cond, int ms = 5000);
  // Waits until the recorder is ready again after a stop (device closed,
  // close notification handled).
  bool WaitReady(int ms = 3000);

  QWidget m_window;
  std::unique_ptr<CWaveRecorder> m_recorder;
  std::vector<MessageBoxCall> m_boxes;

 private:
  MessageBoxCapture m_capture{&m_boxes};
  QTemporaryDir m_dir;
};

// The fake encoder library as the test sees it (kept loaded, so its notes
// live on while the recorder loads and unloads it).
struct FakeLame {
  explicit FakeLame(const char* path);
  ~FakeLame();
  FakeLame(const FakeLame&) = delete;
  FakeLame& operator=(const FakeLame&) = delete;
  void* handle;
  void (*reset)(int);
  int (*calls)(const char*);
  int (*usedAfterFailure)();
  unsigned long long (*samples)();
  const char* (*tagPath)();
};

QByteArray ReadAll(const QString& path);
// The 46-byte header of a finished PCM RIFF/WAVE file as the recorder writes it.
QByteArray WavHeader(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes);
// Little-endian bytes of a number.
QByteArray Le(uint32_t value, int bytes);

// One MPEG audio frame header.
struct Mp3Frame {
  long offset;
  int version;  // 1 = MPEG-1
  int layer;    // 3 = Layer III
  int kbps;
  int rate;
  int channelMode;  // 3 = mono
  int length;
};
// The frames from the file's start, each header decoded; stops at the first
// byte that is no frame (`end` gets its offset).
std::vector<Mp3Frame> ParseMp3(const QByteArray& bytes, long* end = nullptr);
// The "Info" (or "Xing") tag of the first frame, if there is one.
bool HasInfoTag(const QByteArray& bytes, const Mp3Frame& first);
// 16-bit mono PCM of a decoded file (ffmpeg); empty when it cannot be decoded.
std::vector<int16_t> DecodeToPcm(const QString& path);
// The frequency of a sine from its rising zero crossings.
double SineFrequency(const std::vector<int16_t>& pcm, int rate);
// The largest difference between one period (rising crossing to rising
// crossing) and the mean period, in samples: a jump in phase shows here.
double WorstPeriodError(const std::vector<int16_t>& pcm, size_t skip = 4096);
