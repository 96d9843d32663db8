// The cuebell program run by a test: its own data folder, any free port
// (read from its log), stopped by its PID at the end; and a private
// PulseAudio server with a null sink whose monitor the test records.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "link/wire.h"

extern char** environ;

namespace cuebell_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string FindProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    const size_t end = dirs.find(':', at);
    const std::string dir =
        dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

// Starts a program with stdout to `out` and stderr to `err`; returns its PID.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& out,
                   const std::string& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Ends a process the test started, by its PID: TERM, then KILL after 5 s.
// Its exit status, or -1.
inline int StopProcess(pid_t pid) {
  if (pid <= 0) return -1;
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(50ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return status;
}

// Runs a program to its end; its exit code (-1 when it did not exit).
inline int RunProgram(const std::vector<std::string>& argv, const std::string& out,
                      const std::string& err) {
  const pid_t pid = Spawn(argv, out, err);
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A 16-bit mono 44.1 kHz WAV of a sine.
inline std::string SineWav(double hz, double seconds, int amplitude = 16000) {
  const uint32_t frames = static_cast<uint32_t>(44100 * seconds);
  std::string b = "RIFF" + wire::Le32(36 + frames * 2) + "WAVEfmt " + wire::Le32(16) +
                  wire::Le16(1) + wire::Le16(1) + wire::Le32(44100) + wire::Le32(88200) +
                  wire::Le16(2) + wire::Le16(16) + "data" + wire::Le32(frames * 2);
  for (uint32_t i = 0; i < frames; ++i)
    b += wire::Le16(static_cast<uint16_t>(static_cast<int16_t>(
        std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / 44100)))));
  return b;
}

struct TempFolder {
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "cuebell-test-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  fs::path path;
};

class CuebellProcess {
 public:
  // Starts cuebell on any free port; `extra` are further arguments.
  bool Start(const fs::path& folder, const std::vector<std::string>& extra = {}) {
    m_log = folder / "cuebell.log";
    std::vector<std::string> argv = m_prefix;
    for (const char* a : {CUEBELL_PATH, "--port", "0"}) argv.push_back(a);
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::error_code ec;
    fs::remove(m_log, ec);  // a restart's log begins afresh
    m_pid = Spawn(argv, "/dev/null", m_log.string());
    for (int i = 0; i < 200 && m_pid > 0; ++i) {
      const std::string log = ReadWhole(m_log);
      const size_t at = log.find("listening on 127.0.0.1:");
      if (at != std::string::npos) {
        m_port = std::atoi(log.c_str() + at + 23);
        return m_port > 0;
      }
      if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
      }
      std::this_thread::sleep_for(25ms);
    }
    return false;
  }
  ~CuebellProcess() { Stop(); }
  // A program that runs cuebell (prlimit with its options), set before Start.
  void RunThrough(std::vector<std::string> prefix) { m_prefix = std::move(prefix); }
  int Stop() {
    const int status = StopProcess(m_pid);
    m_pid = -1;
    return status;
  }
  int Port() const { return m_port; }
  pid_t Pid() const { return m_pid; }
  std::string Log() const { return ReadWhole(m_log); }
  bool WaitForLog(const std::string& text, std::chrono::milliseconds wait = 5s) const {
    const auto until = std::chrono::steady_clock::now() + wait;
    do {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }
  // cuectl against this server; its exit code, its output in `out`.
  int Cuectl(const std::vector<std::string>& args, std::string* out = nullptr) const {
    std::vector<std::string> argv = {CUECTL_PATH, "--host", "127.0.0.1:" + std::to_string(m_port)};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path outFile = m_log.parent_path() / "cuectl.out";
    const int code =
        RunProgram(argv, outFile.string(), (m_log.parent_path() / "cuectl.err").string());
    if (out) *out = ReadWhole(outFile);
    return code;
  }

 private:
  pid_t m_pid = -1;
  int m_port = 0;
  fs::path m_log;
  std::vector<std::string> m_prefix;
};

// A private PulseAudio server with a null sink "cue" as the default output,
// its monitor recorded into a file from the start.
inline constexpr int kRate = 44100;
inline constexpr int kWindow = kRate / 100;  // 10 ms

class PrivatePulse {
 public:
  // False when pulseaudio or parec is not installed (the test then skips).
  bool Installed() const { return !m_pulseaudio.empty() && !m_parec.empty(); }

  bool Start(const fs::path& dir) {
    const fs::path run = dir / "run", home = dir / "home";
    fs::create_directories(run);
    fs::create_directories(home);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    unsetenv("PULSE_SERVER");
    WriteWhole(dir / "cue.pa",
               "load-module module-null-sink sink_name=cue rate=44100 channels=1\n"
               "set-default-sink cue\n"
               "set-default-source cue.monitor\n"
               "load-module module-native-protocol-unix\n");
    const std::string log = (dir / "pulse.log").string();
    m_server = Spawn({m_pulseaudio, "-n", "-F", (dir / "cue.pa").string(), "--daemonize=no",
                      "--exit-idle-time=-1", "--disallow-exit"},
                     log, log);
    for (int i = 0; i < 200 && !fs::exists(run / "pulse" / "native"); ++i)
      std::this_thread::sleep_for(25ms);
    if (!fs::exists(run / "pulse" / "native")) return false;
    m_recording = dir / "monitor.raw";
    m_recorder = Spawn({m_parec, "--device=cue.monitor", "--format=s16le", "--rate=44100",
                        "--channels=1", "--latency-msec=10"},
                       m_recording.string(), log);
    for (int i = 0; i < 200 && Samples() < kRate / 10; ++i) std::this_thread::sleep_for(25ms);
    return Samples() >= kRate / 10;
  }
  ~PrivatePulse() {
    StopProcess(m_recorder);
    StopProcess(m_server);
  }

  // Samples recorded so far: the position of "now" in the recording.
  size_t Samples() const {
    std::error_code ec;
    const auto size = fs::file_size(m_recording, ec);
    return ec ? 0 : static_cast<size_t>(size / 2);
  }
  // Level (RMS) of each 10 ms window of the recording.
  std::vector<double> Levels() const {
    const std::string raw = ReadWhole(m_recording);
    std::vector<double> levels;
    for (size_t w = 0; (w + 1) * kWindow * 2 <= raw.size(); ++w) {
      double sum = 0;
      for (size_t i = 0; i < static_cast<size_t>(kWindow); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(raw.data()) + (w * kWindow + i) * 2;
        const double s = static_cast<int16_t>(p[0] | p[1] << 8);
        sum += s * s;
      }
      levels.push_back(std::sqrt(sum / kWindow));
    }
    return levels;
  }
  // The first sample (at window precision) from `from` on whose window has
  // sound; -1 when none.
  long Onset(size_t from, double threshold = 500) const {
    const auto levels = Levels();
    for (size_t w = from / kWindow; w < levels.size(); ++w)
      if (levels[w] > threshold) return static_cast<long>(w * kWindow);
    return -1;
  }
  // The loudest window between two samples.
  double Loudest(size_t from, size_t to) const {
    const auto levels = Levels();
    double loudest = 0;
    for (size_t w = from / kWindow; w < levels.size() && w < to / kWindow; ++w)
      loudest = std::max(loudest, levels[w]);
    return loudest;
  }
  // Waits until the recording holds `samples`.
  void WaitFor(size_t samples) const {
    for (int i = 0; i < 400 && Samples() < samples; ++i) std::this_thread::sleep_for(25ms);
  }

 private:
  std::string m_pulseaudio = FindProgram("pulseaudio");
  std::string m_parec = FindProgram("parec");
  pid_t m_server = -1, m_recorder = -1;
  fs::path m_recording;
};

}  // namespace cuebell_test
