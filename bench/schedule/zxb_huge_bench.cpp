// The viewer opened on a timetable of 200,000 items in one day (a 10.4 MB
// file of the smallest items, stored latest first):
// - time from LoadSchedule to the dialog drawn (goal <= 500 ms), against
//   CZxb::Load of the same file alone in the same run;
// - peak memory of a process that opens it, against a process showing a
//   bare Qt dialog of the handheld's size (goal: at most the bare dialog's
//   plus 3 x the file's size).
//
//   zxb_huge_bench [RUNS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/bench_timing.h"
#include "handcue/schedule/zxb_dialog.h"
#include "schedule/zxb.h"

namespace {

constexpr int kItems = 200000;

void PutInt(std::string& out, int32_t value) {
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
}

// Signature, a short title, then Monday's items: nine numbers and four
// empty texts each (52 bytes), latest first so the sort has work to do.
bool WriteHugeDay(const std::string& path, size_t& bytes) {
  std::string out("ZXB\0", 4);
  const std::string title = "\xB4\xF3\xD7\xF7\xCF\xA2\xB1\xED";  // 大作息表
  PutInt(out, static_cast<int32_t>(title.size() + 1));
  out += title;
  out += '\0';
  for (int d = 0; d < 7; ++d) {
    PutInt(out, d == 1 ? kItems : 0);
    if (d != 1) continue;
    for (int i = 0; i < kItems; ++i) {
      for (int n = 0; n < 3; ++n) PutInt(out, 0);  // extra1..3
      for (int t = 0; t < 4; ++t) PutInt(out, 0);  // four empty texts
      PutInt(out, i % 2);                          // useDefaultParams
      PutInt(out, 0);                              // extendedRun
      PutInt(out, (kItems - i) / 3);               // startSeconds, some equal
      PutInt(out, i % 3);                          // trackSource
      PutInt(out, 1);                              // playMode
      PutInt(out, 0);                              // extra4
    }
  }
  bytes = out.size();
  std::ofstream file(path, std::ios::binary);
  return static_cast<bool>(file.write(out.data(), static_cast<std::streamsize>(out.size())));
}

// The viewer opened on `path` and drawn, as the handheld's 查看 button opens it.
bool OpenViewer(const std::string& path) {
  CZxbDialog dlg;
  if (!dlg.LoadSchedule(QString::fromStdString(path))) return false;
  if (!dlg.Create()) return false;
  dlg.dialog()->show();
  QApplication::processEvents();
  dlg.dialog()->grab();  // every control drawn, the list's rows included
  return dlg.Schedule().GetDay(1)->size() == static_cast<size_t>(kItems);
}

int Child(int argc, char** argv) {
  QApplication app(argc, argv);
  SetZxbWeekdayClock([] { return 1; });
  if (std::string(argv[1]) == "--bare") {
    QDialog dialog;
    QLabel label("TOLQ-远程控制", &dialog);
    dialog.resize(240, 320);
    dialog.show();
    QApplication::processEvents();
    dialog.grab();
    return 0;
  }
  return OpenViewer(argv[2]) ? 0 : 1;
}

long PeakKb(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "zxb_huge_bench: %s failed (status %d)\n", args[1].c_str(), status);
    std::exit(1);
  }
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc > 1 && argv[1][0] == '-') return Child(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  char dir[] = "/tmp/zxb_huge.XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string path = std::string(dir) + "/huge.zxb";
  size_t fileBytes = 0;
  if (!WriteHugeDay(path, fileBytes)) return 1;

  double openMs = 0, loadMs = 0;
  {
    QApplication app(argc, argv);
    SetZxbWeekdayClock([] { return 1; });
    bool ok = true;
    openMs = bench::MedianMs(runs, [&] { ok = OpenViewer(path) && ok; });
    loadMs = bench::MedianMs(runs, [&] {
      CZxb zxb;
      ok = zxb.Load(QString::fromStdString(path).toStdU16String()) && ok;
    });
    if (!ok) return 1;
  }

  std::vector<double> bareKb, viewerKb;
  for (int i = 0; i < std::max(3, runs / 2); ++i) {
    bareKb.push_back(static_cast<double>(PeakKb({argv[0], "--bare"})));
    viewerKb.push_back(static_cast<double>(PeakKb({argv[0], "--viewer", path})));
  }
  std::remove(path.c_str());
  std::remove(dir);

  const double fileMb = static_cast<double>(fileBytes) / 1e6;
  const double bareMb = bench::Median(bareKb) * 1024 / 1e6;
  const double viewerMb = bench::Median(viewerKb) * 1024 / 1e6;
  std::printf(
      "viewer opened on a day of %d items (%.1f MB file): %.0f ms to drawn (goal <= 500 ms); "
      "CZxb::Load alone %.0f ms; ratio %.2f\n",
      kItems, fileMb, openMs, loadMs, openMs / loadMs);
  std::printf(
      "peak memory: viewer %.1f MB, bare Qt dialog %.1f MB; the viewer's own %.1f MB = %.2f x "
      "the file (goal <= 3)\n",
      viewerMb, bareMb, viewerMb - bareMb, (viewerMb - bareMb) / fileMb);
  return 0;
}
