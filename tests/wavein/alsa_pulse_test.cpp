// One real capture: a private PulseAudio server with a null sink, a sine
// played into it, recorded from its monitor through ALSA's "default"
// device (ALSA's PulseAudio plugin). Its own process: ALSA decides once per
// process whether "default" goes to PulseAudio, so the server must run
// before the first ALSA call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QtEndian>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

#include "platform/wavein/device_hook.h"
#include "tests/lame_enc/mp3_check.h"
#include "tests/wavein/capture_fixture.h"

// The test builds a throwaway environment under /tmp, points this process's variables at it, and
// passes them on to the child processes through environ. The order matters: folders and variables
// first, then the server, then the player once the server's socket exists, and the ALSA capture
// last. The captured samples are then judged by how many came compared with wall time, how loud
// they are and what frequency they carry. PrivatePulse owns the folder and both processes, so a
// failed ASSERT, which returns from the test early, still cleans them up.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace wavein_test;

// Gives the first executable match on PATH, or an empty string. Empty elements are skipped, not
// read as the current folder: ":/usr/bin" tries only /usr/bin.
std::string FindProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    const size_t end = dirs.find(':', at);
    const std::string dir =
        dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::string candidate = dir + "/" + name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

// Starts a program with its output going to a log file; returns its PID.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added, so descriptor 1 must be the log before it is
  // duplicated onto 2.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // There is no PATH search here, so args[0] must be a usable path. A failure leaves -1, which the
  // test asserts against and Stop ignores.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Ends a process we started, by its PID: TERM, then KILL after 5 s.
void Stop(pid_t pid) {
  // To kill(), 0 would mean our own process group and -1 every process we may signal, so a PID
  // that was never set must stop here.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

void WriteSineWav(const std::string& path, double hz, double seconds) {
  const uint32_t frames = static_cast<uint32_t>(44100 * seconds);
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) {
    char b[4];
    qToLittleEndian(v, b);
    out.write(b, 4);
  };
  auto u16 = [&](uint16_t v) {
    char b[2];
    qToLittleEndian(v, b);
    out.write(b, 2);
  };
  out.write("RIFF", 4);
  // The RIFF size counts what follows it: 36 header bytes plus two bytes a frame. For 12 s that is
  // 529200 frames and 1058436 bytes.
  u32(36 + frames * 2);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(44100);
  u32(88200);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(frames * 2);
  // The phase is reduced to a fraction of one turn before sin, which keeps the argument small
  // however long the sound is.
  for (uint32_t i = 0; i < frames; ++i)
    u16(static_cast<uint16_t>(static_cast<int16_t>(
        std::lround(16000 * std::sin(2 * std::numbers::pi * std::fmod(hz * i / 44100, 1.0))))));
}

// Stops the player before its server and removes the folder last. The test declares it before the
// Capture, so the capture is destroyed first, while the server still runs.
struct PrivatePulse {
  fs::path dir;
  pid_t server = -1, player = -1;
  ~PrivatePulse() {
    Stop(player);
    Stop(server);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

TEST(AlsaPulseTest, SineThroughPulseAudioComesBack) {
  const std::string pulseaudio = FindProgram("pulseaudio"), paplay = FindProgram("paplay");
  if (pulseaudio.empty() || paplay.empty())
    GTEST_SKIP() << "pulseaudio or paplay is not installed (scripts/install-deps.sh installs them)";

  PrivatePulse p;
  char tmpl[] = "/tmp/wavein_pulse.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  p.dir = tmpl;
  const fs::path run = p.dir / "run", home = p.dir / "home";
  fs::create_directories(run);
  fs::create_directories(home);
  chmod(run.c_str(), 0700);
  // Server, player and ALSA's plugin find the socket through this folder. PULSE_SERVER would take
  // precedence over it and is therefore cleared below.
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  setenv("HOME", home.c_str(), 1);
  unsetenv("PULSE_SERVER");
  const std::string config = (p.dir / "cue.pa").string(), log = (p.dir / "pulse.log").string();
  {
    std::ofstream out(config);
    out << "load-module module-null-sink sink_name=cue rate=44100 channels=1\n"
           "set-default-sink cue\n"
           "set-default-source cue.monitor\n"
           "load-module module-native-protocol-unix\n";
  }
  // Without daemonizing, the spawned PID stays the server's own, which Stop relies on.
  p.server = Spawn(
      {pulseaudio, "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit"},
      log);
  ASSERT_GT(p.server, 0);
  const fs::path socket = run / "pulse" / "native";
  // Waits at most 200 * 50 ms = 10 s for the socket.
  for (int i = 0; i < 200 && !fs::exists(socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream logIn(log);
  const std::string logText((std::istreambuf_iterator<char>(logIn)),
                            std::istreambuf_iterator<char>());
  ASSERT_TRUE(fs::exists(socket)) << "PulseAudio did not come up:\n" << logText;

  const double hz = 523.0;
  const std::string wav = (p.dir / "sine.wav").string();
  WriteSineWav(wav, hz, 12);
  p.player = Spawn({paplay, wav}, (p.dir / "paplay.log").string());
  ASSERT_GT(p.player, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  wavein::UseAlsaDevice("default");
  Capture c(Format(1, 44100, 16));
  ASSERT_EQ(c.openResult, MMSYSERR_NOERROR) << "ALSA's default device did not open";
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(c.QueueAllAndStart(), MMSYSERR_NOERROR);
  PumpFor(5000);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  c.Finish();

  std::vector<int16_t> pcm(c.captured.size() / 2);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = qFromLittleEndian<int16_t>(c.captured.data() + 2 * i);
  const double seconds = pcm.size() / 44100.0;
  // A null sink's monitor starts delivering after up to about two seconds;
  // from then on the sound comes in real time.
  EXPECT_GE(seconds, wall - 2.6);
  EXPECT_LE(seconds, wall + 0.3);
  const size_t from = 22050;  // past the start
  // Half a second is skipped and a full second must remain, 66150 samples in all. A 5 s run less
  // the 2.6 s allowance still gives about 105840.
  ASSERT_GT(pcm.size(), from + 44100u);
  EXPECT_GT(mp3check::Rms(pcm, from), 3000.0) << "the sine did not come back";
  EXPECT_NEAR(mp3check::SineFrequency(pcm, 44100, from), hz, 3.0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
