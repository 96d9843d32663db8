// cuebell's figures: how late a timetable's bells sound against their start
// times, heard at a private PulseAudio null sink's monitor (goal: median
// 50 ms or less, the worst of 20 within 100 ms); the CPU it takes while
// idle with a school day's timetable loaded (goal: 1 % of a core or less);
// its memory with a music folder of 10,000 files.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "cuebell_process.h"
#include "schedule/zxb_writer.h"
#include "tests/support/raw_client.h"

namespace {

using namespace cuebell_test;
using Clock = std::chrono::system_clock;

// User and system CPU seconds of a process, from /proc.
double CpuSeconds(pid_t pid) {
  const std::string stat = ReadWhole("/proc/" + std::to_string(pid) + "/stat");
  // The process name stands in parentheses and may itself hold spaces or a ')', so fields are
  // counted from the last ')' in the line.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // Fields after the name: state is the 3rd field; utime the 14th, stime the 15th.
  std::vector<std::string> fields;
  // Skips ") ", which makes fields[0] the 3rd field of the line.
  size_t at = close + 2;
  while (at < stat.size()) {
    const size_t space = stat.find(' ', at);
    // At the last field `space` is npos; the huge length that gives is cut by substr to what is
    // left.
    fields.push_back(stat.substr(at, space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  if (fields.size() < 13) return -1;
  // The 14th and 15th fields sit at 14 - 3 = 11 and 12, hence the check for 13 fields. Both count
  // clock ticks, and dividing by the tick rate gives seconds.
  return (std::stod(fields[11]) + std::stod(fields[12])) / sysconf(_SC_CLK_TCK);
}

// Returns the line for `key` with its tabs removed but its padding spaces kept, or "?" when the
// key is not there. The process must still be running when this is called.
std::string StatusLine(pid_t pid, const std::string& key) {
  const std::string status = ReadWhole("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find(key + ":");
  if (at == std::string::npos) return "?";
  std::string line = status.substr(at, status.find('\n', at) - at);
  line.erase(std::remove(line.begin(), line.end(), '\t'), line.end());
  return line;
}

// Turns each bell's due time into a position in the recorded samples and measures how far from it
// the sound starts. A machine without the PulseAudio tools counts as skipped (0), while a bell
// that is not heard ends the run with 1.
int Lateness(int items) {
  TempFolder folder;
  PrivatePulse pulse;
  if (!pulse.Installed()) {
    std::printf("lateness: pulseaudio or parec is not installed, not measured\n");
    return 0;
  }
  if (!pulse.Start(folder.path)) {
    std::printf("lateness: the private PulseAudio did not start\n");
    return 1;
  }
  const fs::path data = folder.path / "data";
  fs::create_directories(data / "music");
  WriteWhole(data / "music" / "bell.wav", SineWav(1000, 0.4));
  // One item every 2 s from 6 s on, on every weekday.
  const std::time_t first = std::time(nullptr) + 6;
  CZxb zxb;
  std::vector<std::time_t> due;
  for (int i = 0; i < items; ++i) {
    const std::time_t t = first + 2 * i;
    std::tm local{};
    localtime_r(&t, &local);
    due.push_back(t);
    // The same item goes into every day, so the result does not depend on the weekday of the run.
    // The start is local time of day: 08:00:06 becomes 28806.
    for (auto& day : zxb.days) {
      ZxbItem item;
      item.startSeconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
      item.title = u"铃";
      item.fileName = u"bell.wav";
      item.playMode = 1;
      item.useDefaultParams = 1;
      day.push_back(item);
    }
  }
  if (!SaveZxbFile((data / "晴天.zxb").string(), zxb).Ok()) return 1;
  CuebellProcess server;
  if (!server.Start(folder.path, {"--data", data.string()})) {
    std::printf("lateness: cuebell did not start\n%s", server.Log().c_str());
    return 1;
  }
  // The sample count and the clock are read back to back, because together they tie recording
  // positions to wall time. Any delay between the two would shift every lateness figure by the
  // same amount.
  const size_t mark = pulse.Samples();
  const auto markTime = Clock::now();
  std::vector<double> late;
  for (std::time_t t : due) {
    const double untilDue = std::chrono::duration<double>(Clock::from_time_t(t) - markTime).count();
    const long expected = static_cast<long>(mark) + static_cast<long>(untilDue * kRate);
    // Recording runs to one second past the due time before the search. The search starts half a
    // second before it, so an early bell shows as negative lateness, and the bell 2 s earlier has
    // 1.5 s to fall silent.
    pulse.WaitFor(static_cast<size_t>(expected + kRate));
    const long onset = pulse.Onset(static_cast<size_t>(std::max(0L, expected - kRate / 2)));
    if (onset < 0) {
      std::printf("lateness: the bell due at %ld was not heard\n", static_cast<long>(t));
      return 1;
    }
    late.push_back(1000.0 * (onset - expected) / kRate);
  }
  std::vector<double> sorted = late;
  std::sort(sorted.begin(), sorted.end());
  // With an even count this is the upper of the two middle values: the 11th smallest of 20.
  const double median = sorted[sorted.size() / 2];
  const double worst = sorted.back();
  std::printf(
      "bell lateness over %d bells (10 ms windows): median %.0f ms, best %.0f ms, worst "
      "%.0f ms  [goal: median <= 50 ms %s, worst <= 100 ms %s]\n",
      items, median, sorted.front(), worst, median <= 50 ? "met" : "NOT met",
      worst <= 100 ? "met" : "NOT met");
  // A missed goal is only printed; it does not change the exit status.
  return 0;
}

int IdleCpu(int seconds) {
  TempFolder folder;
  const fs::path data = folder.path / "data";
  fs::create_directories(data);
  fs::copy_file(ZXB_SAMPLE, data / "晴天.zxb");
  CuebellProcess server;
  if (!server.Start(folder.path, {"--data", data.string(), "--device", "null"})) return 1;
  // Gives start-up work a second to finish, so that it stays out of the first CPU reading.
  std::this_thread::sleep_for(1s);
  const double before = CpuSeconds(server.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double used = CpuSeconds(server.Pid()) - before;
  // For example, 0.1 s of CPU over 20 s is 0.5 %.
  const double percent = 100.0 * used / seconds;
  std::printf(
      "CPU while idle with the sample school day loaded, over %d s: %.2f %% of a core  "
      "[goal <= 1 %% %s]\n",
      seconds, percent, percent <= 1 ? "met" : "NOT met");
  return 0;
}

// Fills the music folder before the server starts, requests the status, and reads the memory lines
// only after the reply, while the server still runs. VmHWM is the peak so far and VmRSS the
// current size.
int Memory(int files) {
  TempFolder folder;
  const fs::path data = folder.path / "data";
  fs::create_directories(data / "music");
  for (int i = 0; i < files; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "第%05d首 校园歌曲.mp3", i);
    WriteWhole(data / "music" / name, "");
  }
  CuebellProcess server;
  if (!server.Start(folder.path, {"--data", data.string(), "--device", "null"})) return 1;
  // One status reply with every entry, as deskcue asks after connecting.
  cue_test::RawClient c(server.Port());
  c.send("TOLQ" + cue_test::StatusQuery(0) + cue_test::Command(5, 0) + cue_test::StatusQuery(0));
  // The size asked for grows with the folder: 400,010 bytes for 10,000 files.
  const std::string reply = c.read(2 + 8 + static_cast<size_t>(files) * 40, 10s);
  std::printf("memory with a music folder of %d files (status reply %zu bytes): %s, %s\n", files,
              reply.size(), StatusLine(server.Pid(), "VmHWM").c_str(),
              StatusLine(server.Pid(), "VmRSS").c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int bells = 20, idleSeconds = 20, files = 10000;
  // Arguments are taken in pairs. An unknown flag is skipped along with its value, and a last flag
  // without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--bells") bells = std::atoi(argv[i + 1]);
    if (flag == "--idle-seconds") idleSeconds = std::atoi(argv[i + 1]);
    if (flag == "--files") files = std::atoi(argv[i + 1]);
  }
  int failed = 0;
  // `|=` does not short-circuit, so all three measurements run even after one fails, and the exit
  // status is 1 if any did.
  failed |= Memory(files);
  failed |= IdleCpu(idleSeconds);
  failed |= Lateness(bells);
  return failed;
}
