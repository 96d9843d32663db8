// Where deskcue's start goes, phase by phase, against a bare Qt dialog in
// the same run: making the application object, building the dialog (the
// controls from the template, the settings, the recorder), and showing it
// with its first paint. Each start is a process of its own, as a user's is,
// so every phase pays its first-time costs (fonts, style, plugins).
//
//   startup_phases_bench [--runs N]    N starts of each (default 15)
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "bench/common/bench_timing.h"
#include "deskcue/desk_icon.h"
#include "deskcue/desk_remote_dlg.h"

namespace {

using Clock = std::chrono::steady_clock;
using Phases = std::array<double, 3>;  // application, build, show

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// One start of the desktop dialog (`desk`) or of the bare dialog.
Phases OneStart(bool desk) {
  int argc = 1;
  char name[] = "startup_phases_bench";
  char* argv[] = {name, nullptr};
  const auto t0 = Clock::now();
  QApplication app(argc, argv);
  const auto t1 = Clock::now();
  if (desk) {
    QApplication::setWindowIcon(DeskIcon());
    CDeskRemoteDlg dlg;
    dlg.Create();
    const auto t2 = Clock::now();
    dlg.dialog()->show();
    QApplication::processEvents();
    const auto t3 = Clock::now();
    return {Ms(t0, t1), Ms(t1, t2), Ms(t2, t3)};
  }
  QDialog dialog;
  QLabel label("远程控制", &dialog);
  dialog.resize(640, 480);
  // Sizing the label loads the fonts, as building the desktop dialog does
  // (its dialog units come from its font): the font set-up, which both
  // pay, then falls in the same phase for both.
  label.adjustSize();
  const auto t2 = Clock::now();
  dialog.show();
  QApplication::processEvents();
  const auto t3 = Clock::now();
  return {Ms(t0, t1), Ms(t1, t2), Ms(t2, t3)};
}

bool Forked(bool desk, Phases& phases) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const Phases p = OneStart(desk);
    _exit(write(fds[1], p.data(), sizeof p) == sizeof p ? 0 : 1);
  }
  close(fds[1]);
  const bool read = ::read(fds[0], phases.data(), sizeof phases) == sizeof phases;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int starts = 15;
  if (argc == 3 && std::string_view(argv[1]) == "--runs" && std::atoi(argv[2]) > 0) {
    starts = std::atoi(argv[2]);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: startup_phases_bench [--runs N]\n");
    return 2;
  }
  std::array<std::vector<double>, 3> desk, bare;
  for (int i = 0; i < starts; ++i) {
    Phases d{}, b{};
    if (!Forked(true, d) || !Forked(false, b)) {
      std::fprintf(stderr, "startup_phases_bench: a start failed\n");
      return 1;
    }
    for (int k = 0; k < 3; ++k) {
      desk[k].push_back(d[k]);
      bare[k].push_back(b[k]);
    }
  }
  const char* names[] = {"application object", "building the dialog", "showing, first paint"};
  std::printf("deskcue's start by phase (median of %d starts), against a bare Qt dialog:\n",
              starts);
  for (int k = 0; k < 3; ++k) {
    const double d = bench::Median(desk[k]), b = bench::Median(bare[k]);
    std::printf("  %-22s deskcue %7.2f ms, bare %7.2f ms, difference %+7.2f ms\n", names[k], d, b,
                d - b);
  }
  return 0;
}
