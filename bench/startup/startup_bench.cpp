// Time from start to the main dialog shown, and peak memory, of one of the
// programs (deskcue, handcue) against a bare Qt dialog program of the same
// kind, run alternately in the same run. One driver for both programs.
//
//   startup_bench [--runs N] [--goal RATIO] [--memory-goal RATIO] [--baseline NAME]
//                 PROGRAM BASELINE [ARG...]
//
//   --runs N              starts of each program, alternating (default 15)
//   --goal RATIO          the time ratio to meet, shown beside the figure
//   --memory-goal RATIO   the peak-memory ratio to meet, likewise
//   --baseline NAME       what the baseline is called in the figures
//                         (default "bare Qt dialog"); BASELINE runs with ARGs
//
// The program runs with --quit-when-shown: it ends as soon as its main dialog
// has been shown. Both run on the offscreen platform. Figures are medians;
// the range (fastest to slowest start) shows how steady the machine was,
// and the CPU time beside it what a loaded machine's waiting leaves out.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/common/bench_timing.h"

namespace {

struct Sample {
  double ms;     // start to end, as the user waits
  double cpuMs;  // user and system time: what a busy machine's waiting leaves out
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
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return {std::chrono::duration<double, std::milli>(end - start).count(),
          ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_maxrss};
}

struct Options {
  int runs = 15;
  std::optional<double> goal, memoryGoal;
  std::string program;
  std::vector<std::string> bare;  // the baseline's command
  std::string bareName = "bare Qt dialog";
};

int Usage() {
  std::fprintf(stderr,
               "usage: startup_bench [--runs N] [--goal RATIO] [--memory-goal RATIO] "
               "[--baseline NAME] PROGRAM BASELINE [ARG...]\n");
  return 2;
}

// A positive number from `text`, whole when `whole`; nothing when it is not one.
std::optional<double> Positive(const char* text, bool whole) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value > 0) || value > 1e6) return std::nullopt;
  if (whole && value != static_cast<int>(value)) return std::nullopt;
  return value;
}

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Once the baseline is named, what follows is its own arguments.
    if (operands.size() >= 2 || arg.size() < 2 || arg[0] != '-') {
      operands.emplace_back(arg);
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    const char* value = argv[++i];
    if (arg == "--baseline") {
      o.bareName = value;
      continue;
    }
    const bool runs = arg == "--runs";
    if (!runs && arg != "--goal" && arg != "--memory-goal") return std::nullopt;
    const std::optional<double> number = Positive(value, runs);
    if (!number) return std::nullopt;
    if (runs)
      o.runs = static_cast<int>(*number);
    else if (arg == "--goal")
      o.goal = number;
    else
      o.memoryGoal = number;
  }
  if (operands.size() < 2) return std::nullopt;
  o.program = operands[0];
  o.bare.assign(operands.begin() + 1, operands.end());
  return o;
}

// " (goal <= 1.2: met)" and the like; empty without a goal.
std::string Verdict(double ratio, const std::optional<double>& goal) {
  if (!goal) return {};
  char text[64];
  std::snprintf(text, sizeof text, " (goal <= %.2g: %s)", *goal,
                ratio <= *goal ? "met" : "not met");
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = Parse(argc, argv);
  if (!options) return Usage();
  const Options& o = *options;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string name = o.program.substr(o.program.rfind('/') + 1);
  const std::vector<std::string> program = {o.program, "--quit-when-shown"};
  const std::vector<std::string>& bare = o.bare;
  RunOnce(program);  // warm the file cache for both
  RunOnce(bare);
  std::vector<double> programMs, bareMs, programCpu, bareCpu, programKb, bareKb;
  for (int i = 0; i < o.runs; ++i) {
    const Sample p = RunOnce(program);
    const Sample b = RunOnce(bare);
    programMs.push_back(p.ms);
    bareMs.push_back(b.ms);
    programCpu.push_back(p.cpuMs);
    bareCpu.push_back(b.cpuMs);
    programKb.push_back(static_cast<double>(p.peakKb));
    bareKb.push_back(static_cast<double>(b.peakKb));
  }
  using bench::Median;
  const double pm = Median(programMs), bm = Median(bareMs);
  const double pc = Median(programCpu), bc = Median(bareCpu);
  const double pk = Median(programKb), bk = Median(bareKb);
  const auto [pMin, pMax] = std::minmax_element(programMs.begin(), programMs.end());
  const auto [bMin, bMax] = std::minmax_element(bareMs.begin(), bareMs.end());
  const char* bareName = o.bareName.c_str();
  std::printf(
      "start to dialog shown (median of %d): %s %.1f ms (%.1f-%.1f), %s %.1f ms "
      "(%.1f-%.1f), ratio %.2f%s\n",
      o.runs, name.c_str(), pm, *pMin, *pMax, bareName, bm, *bMin, *bMax, pm / bm,
      Verdict(pm / bm, o.goal).c_str());
  std::printf("CPU time, user and system (median): %s %.1f ms, %s %.1f ms, ratio %.2f\n",
              name.c_str(), pc, bareName, bc, pc / bc);
  std::printf("peak memory (median):            %s %.1f MB, %s %.1f MB, ratio %.2f%s\n",
              name.c_str(), pk / 1024, bareName, bk / 1024, pk / bk,
              Verdict(pk / bk, o.memoryGoal).c_str());
  return 0;
}
