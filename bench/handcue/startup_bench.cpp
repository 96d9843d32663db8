// Time from start to the main dialog shown, and peak memory, of handcue
// against a bare Qt dialog program, run alternately in the same run.
//
//   handcue_startup_bench HANDCUE BARE_DIALOG [RUNS]
//
// handcue runs with --quit-when-shown: it ends as soon as its main dialog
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: handcue_startup_bench HANDCUE BARE_DIALOG [RUNS]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::vector<std::string> hand = {argv[1], "--quit-when-shown"};
  const std::vector<std::string> bare = {argv[2]};
  RunOnce(hand);  // warm the file cache for both
  RunOnce(bare);
  std::vector<double> handMs, bareMs, handKb, bareKb;
  for (int i = 0; i < runs; ++i) {
    const Sample h = RunOnce(hand);
    const Sample b = RunOnce(bare);
    handMs.push_back(h.ms);
    bareMs.push_back(b.ms);
    handKb.push_back(static_cast<double>(h.peakKb));
    bareKb.push_back(static_cast<double>(b.peakKb));
  }
  const double hm = Median(handMs), bm = Median(bareMs), hk = Median(handKb), bk = Median(bareKb);
  std::printf(
      "start to dialog shown (median of %d): handcue %.1f ms, bare Qt dialog %.1f ms, ratio %.2f "
      "(goal <= 1.3)\n",
      runs, hm, bm, hm / bm);
  std::printf(
      "peak memory (median):            handcue %.1f MB, bare Qt dialog %.1f MB, ratio %.2f\n",
      hk / 1024, bk / 1024, hk / bk);
  return 0;
}
