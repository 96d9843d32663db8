// Time from start to the main dialog shown, and peak memory, of one of the
// programs (deskcue, handcue) against a bare Qt dialog program of the same
// kind, run alternately in the same run.
//
//   startup_bench PROGRAM BARE_DIALOG [RUNS] [GOAL]
//
// The program runs with --quit-when-shown: it ends as soon as its main dialog
// has been shown. Both run on the offscreen platform.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/common/bench_timing.h"

namespace {

struct Sample {
  double ms;
  long peakKb;
};

Sample RunOnce(const std::vector<std::string>& command) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", command[0].c_str(), status);
    std::exit(1);
  }
  return {std::chrono::duration<double, std::milli>(end - start).count(), usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench PROGRAM BARE_DIALOG [RUNS] [GOAL]\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
  const std::string goal = argc > 4 ? std::string(" (goal <= ") + argv[4] + ")" : "";
  const std::string name = std::string(argv[1]).substr(std::string(argv[1]).rfind('/') + 1);
  const std::vector<std::string> program = {argv[1], "--quit-when-shown"};
  const std::vector<std::string> bare = {argv[2]};
  RunOnce(program);  // warm the file cache for both
  RunOnce(bare);
  std::vector<double> programMs, bareMs, programKb, bareKb;
  for (int i = 0; i < runs; ++i) {
    const Sample p = RunOnce(program);
    const Sample b = RunOnce(bare);
    programMs.push_back(p.ms);
    bareMs.push_back(b.ms);
    programKb.push_back(static_cast<double>(p.peakKb));
    bareKb.push_back(static_cast<double>(b.peakKb));
  }
  using bench::Median;
  const double pm = Median(programMs), bm = Median(bareMs);
  const double pk = Median(programKb), bk = Median(bareKb);
  std::printf(
      "start to dialog shown (median of %d): %s %.1f ms, bare Qt dialog %.1f ms, ratio %.2f%s\n",
      runs, name.c_str(), pm, bm, pm / bm, goal.c_str());
  std::printf("peak memory (median):            %s %.1f MB, bare Qt dialog %.1f MB, ratio %.2f\n",
              name.c_str(), pk / 1024, bk / 1024, pk / bk);
  return 0;
}
