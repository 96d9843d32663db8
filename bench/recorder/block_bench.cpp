// The recorder's work on one recorded block (split, write, encode, draw, and
// the device calls around it) against the block's own duration: 4096 bytes
// of mono 16-bit sound at 44 100 Hz last 46.4 ms.
//
//   block_bench [BLOCKS]
//
// The scripted device hands out a sine as fast as buffers are taken; the
// figure is the GUI thread's CPU time divided by the blocks it handled.
// Two set-ups: the dialog's (one MP3 output) and both writers (an MP3 file
// in slot 0 and a WAV file in slot 1); the level meter is shown in both.
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

#include "deskcue/recorder/wave_recorder.h"
#include "platform/ui/message_box.h"
#include "platform/wavein/scripted/wave_in_script.h"

namespace {

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Figures {
  double cpuMsPerBlock;
  double wallMsPerBlock;
};

Figures Run(QWidget& window, const QString& folder, uint64_t blocks, bool wav) {
  wavein::Script s;
  s.source = wavein::Source::Sine;
  s.sineHz = 1000;
  s.pace = wavein::Pace::AsFastAsTaken;
  s.limitBytes = blocks * 4096;
  std::string error;
  if (!wavein::UseScriptedDevice(s, &error)) {
    std::fprintf(stderr, "scripted device: %s\n", error.c_str());
    std::exit(1);
  }
  CWaveRecorder recorder;
  recorder.SetEncoderLibrary(QStringLiteral(LAME_ENC_PATH));
  CWnd parent;
  parent.Attach(&window);
  const QRect place(8, 8, 420, 106);  // about the dialog's frame 1027
  uint64_t handled = 0;
  recorder.Initialize(
      0, 4096, &parent, &place, [&](UINT message, void*) { handled += message == MM_WIM_DATA; },
      nullptr);
  // The level meter under the display, as the dialog places it.
  recorder.PlaceMeter(QRect(8, 116, 420, 12));
  const double cpu0 = ThreadCpuMs();
  QElapsedTimer wall;
  wall.start();
  recorder.StartRecording(0, 44100, 16);
  recorder.OpenOutput(0, folder + QStringLiteral("/录音.mp3"));
  if (wav) recorder.OpenOutput(1, folder + QStringLiteral("/录音.wav"));
  while (handled < blocks) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const double cpu = ThreadCpuMs() - cpu0;
  const double ms = double(wall.elapsed());
  recorder.StopRecording();
  while (recorder.GetStatus() != CWaveRecorder::StatusReady)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return {cpu / double(blocks), ms / double(blocks)};
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const uint64_t blocks = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000;
  SetMessageBoxHook([](const MessageBoxCall& call) {
    std::fprintf(stderr, "message: %s\n", call.text.toUtf8().constData());
    return IDOK;
  });
  QWidget window;
  window.resize(440, 130);
  window.show();
  {
    // What the dialog's opening spends on the recorder: the first Initialize
    // of the process (device count, display window, label font, first face).
    QElapsedTimer t;
    t.start();
    CWaveRecorder recorder;
    CWnd parent;
    parent.Attach(&window);
    const QRect place(8, 8, 420, 106);
    recorder.Initialize(0, 4096, &parent, &place, {}, nullptr);
    std::printf("first Initialize: %.1f ms\n", double(t.nsecsElapsed()) / 1e6);
  }
  QTemporaryDir dir;
  const double blockMs = 4096.0 / 88200.0 * 1000.0;
  Run(window, dir.path(), 100, false);  // warm up
  for (bool wav : {false, true}) {
    const Figures f = Run(window, dir.path(), blocks, wav);
    std::printf(
        "%-28s %.3f ms CPU per block (wall %.3f ms) against %.1f ms of sound: headroom ratio "
        "%.2f %% (goal <= 2 %%)\n",
        wav ? "MP3 and WAV (slots 0, 1):" : "MP3 only (the dialog's):", f.cpuMsPerBlock,
        f.wallMsPerBlock, blockMs, 100.0 * f.cpuMsPerBlock / blockMs);
  }
  wavein::UseAlsaDevice();
  return 0;
}
