// The first local announcement after start: from the press of 本地试听 in a
// freshly started dialog to the voice's first samples reaching the sound
// device, which includes loading espeak-ng and setting it up. Baseline in
// the same run: the second press in the same dialog, the engine warm. Each
// start is a process of its own (forked before anything has loaded the
// engine), so every first press is a real first one.
//
//   first_speech_bench [STARTS]
//
// The sound device is a stand-in that notes the time of the first samples
// (the machine may have no sound card); opening a real device costs the
// same before and after the engine is loaded, so it is left out of both.
// What only the first utterance pays for the device, loading libasound, the
// stand-in does as the real one does.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/common/bench_timing.h"
#include "deskcue/desk_remote_dlg.h"
#include "deskcue/resource.h"
#include "platform/alsa/alsa_library.h"
#include "platform/speech/speech_sink.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long long> g_firstSamplesNs{0};

long long NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Takes the samples at once and notes when the first came.
class StopwatchSink : public ISpeechSink {
 public:
  bool Begin(int) override { return alsa::Library() != nullptr; }
  bool Write(const short*, std::size_t count, const CancelCheck& cancelled) override {
    if (count > 0) {
      long long expected = 0;
      g_firstSamplesNs.compare_exchange_strong(expected, NowNs());
    }
    return !cancelled();
  }
  void End(bool, const CancelCheck&) override {}
};

// CPU time of the whole process (all its threads) so far, in ms.
double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Presses 本地试听 and waits (at most 5 s) for the first samples; ms, or -1.
// `cpuMs`: the CPU time the process spent meanwhile (the wait polls
// sparingly, so this is the press's own work).
double PressAndWait(CDeskRemoteDlg& dlg, double& cpuMs) {
  auto* button =
      dlg.dialog()->findChild<QAbstractButton*>(QStringLiteral("ctl%1").arg(IDC_SPEAK_LOCAL));
  if (!button) return -1;
  g_firstSamplesNs = 0;
  const double cpuBefore = ProcessCpuMs();
  const long long pressed = NowNs();
  button->click();
  while (g_firstSamplesNs == 0 && NowNs() - pressed < 5'000'000'000LL)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  cpuMs = ProcessCpuMs() - cpuBefore;
  if (g_firstSamplesNs == 0) return -1;
  return static_cast<double>(g_firstSamplesNs - pressed) / 1e6;
}

// One start: the first press and a second one, written to `fd`.
int OneStart(int fd) {
  int argc = 1;
  char name[] = "first_speech_bench";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  SetSpeechVoiceFactory(
      [] { return CreateSpeechVoiceWithSink(std::make_unique<StopwatchSink>()); });
  QTemporaryDir folder;
  double figures[3] = {0, 0, 0};
  {
    CDeskRemoteDlg dlg;
    dlg.SetProgramFolder(folder.path());
    dlg.Create();
    figures[0] = PressAndWait(dlg, figures[2]);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    double secondCpu = 0;
    figures[1] = PressAndWait(dlg, secondCpu);
  }  // the dialog and its voice go
  SetSpeechVoiceFactory(nullptr);
  return write(fd, figures, sizeof figures) == sizeof figures ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  std::vector<double> first, warm, firstCpu;
  for (int i = 0; i < starts; ++i) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      _exit(OneStart(fds[1]));
    }
    close(fds[1]);
    double figures[3];
    const bool read = ::read(fds[0], figures, sizeof figures) == sizeof figures;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || figures[0] < 0 ||
        figures[1] < 0) {
      std::fprintf(stderr, "first_speech_bench: no speech came (status %d)\n", status);
      return 1;
    }
    first.push_back(figures[0]);
    warm.push_back(figures[1]);
    firstCpu.push_back(figures[2]);
  }
  const double f = bench::Median(first), w = bench::Median(warm);
  std::printf(
      "press of 本地试听 to the first samples (median of %d starts): first press %.1f ms "
      "(goal <= 100), second press %.1f ms, ratio %.2f; slowest first press %.1f ms\n",
      starts, f, w, f / w, *std::max_element(first.begin(), first.end()));
  std::printf("  CPU time of the first press (all threads, median): %.1f ms\n",
              bench::Median(firstCpu));
  return 0;
}
