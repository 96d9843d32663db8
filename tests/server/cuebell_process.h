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
    std::vector<std::string> argv = {CUEBELL_PATH, "--port", "0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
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
};

}  // namespace cuebell_test
