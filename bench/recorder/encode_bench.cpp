// CPU time to encode 10 minutes of mono 44.1 kHz 16-bit PCM to MP3 at a
// constant 64 kbit/s through the encoder library's entry points (the record
// and the chunking the recorder uses), against the `lame` command-line
// encoder at the same settings on the same PCM, in the same run.
//
//   encode_bench [seconds]      (default 600)
// Prints both CPU times (best of three) and their ratio; goal <= 1.05.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "platform/lame_enc/lame_enc_library.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

double Seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

double SelfCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// Speech-like test signal: a few drifting partials, a slow envelope and a
// little noise, so the encoder has real work in every frame.
std::vector<int16_t> Signal(size_t frames) {
  std::vector<int16_t> pcm(frames);
  uint32_t noise = 12345;
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / 44100;
    const double f0 = 180 + 60 * std::sin(2 * std::numbers::pi * 0.3 * t);
    double v = 0;
    for (int k = 1; k <= 6; ++k)
      v += std::sin(2 * std::numbers::pi * std::fmod(f0 * k * t, 1.0)) / k;
    v *= 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 2.1 * t);
    noise = noise * 1664525 + 1013904223;
    v = 0.3 * v + 0.02 * (double(noise >> 16) / 32768 - 1);
    pcm[i] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32000));
  }
  return pcm;
}

// CPU seconds (user + system) of one run of a command, or -1.
double CommandCpu(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// CPU seconds to encode pcm into path as the recorder does, or -1.
double LibraryCpu(const LameEncApi& e, const std::vector<int16_t>& pcm, const std::string& path) {
  const double start = SelfCpu();
  BE_CONFIG c = RecordingConfig(44100, true);
  uint32_t samples = 0, outSize = 0, got = 0;
  HBE_STREAM stream = 0;
  if (e.initStream(&c, &samples, &outSize, &stream) != BE_ERR_SUCCESSFUL) return -1;
  std::vector<uint8_t> out(outSize);
  FILE* f = std::fopen(path.c_str(), "wb+");
  if (!f) return -1;
  for (size_t at = 0; at + samples <= pcm.size(); at += samples) {
    if (e.encodeChunk(stream, samples, const_cast<int16_t*>(pcm.data() + at), out.data(), &got))
      return -1;
    std::fwrite(out.data(), 1, got, f);
  }
  e.deinitStream(stream, out.data(), &got);
  std::fwrite(out.data(), 1, got, f);
  e.closeStream(stream);
  std::fclose(f);
  e.writeInfoTag(stream, path.c_str());
  return SelfCpu() - start;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 600;
  LameEncLibrary::Error error;
  const std::optional<LameEncLibrary> lib = LameEncLibrary::Load(LAME_ENC_PATH, &error);
  if (!lib || !lib->api().writeInfoTag) {
    std::fprintf(stderr, "encode_bench: cannot load %s\n", LAME_ENC_PATH);
    return 1;
  }
  const LameEncApi& e = lib->api();

  const fs::path dir = fs::temp_directory_path() / ("encode_bench." + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string raw = (dir / "in.raw").string(), cliOut = (dir / "cli.mp3").string(),
                    libOut = (dir / "lib.mp3").string();
  const auto pcm = Signal(static_cast<size_t>(seconds * 44100));
  {
    FILE* f = std::fopen(raw.c_str(), "wb");
    std::fwrite(pcm.data(), 2, pcm.size(), f);
    std::fclose(f);
  }
  const std::vector<std::string> cli = {
      "lame", "-r", "-s", "44.1",  "--bitwidth",     "16",     "-m",
      "m",    "-b", "64", "--cbr", "--noreplaygain", "--quiet"};
  auto withFiles = [&](std::vector<std::string> args) {
    args.push_back(raw);
    args.push_back(cliOut);
    return args;
  };
  auto cliQ5 = cli;
  cliQ5.insert(cliQ5.end(), {"-q", "5"});
  double best[3] = {1e9, 1e9, 1e9};
  for (int round = 0; round < 3; ++round) {
    best[0] = std::min(best[0], CommandCpu(withFiles(cli)));
    best[1] = std::min(best[1], CommandCpu(withFiles(cliQ5)));
    best[2] = std::min(best[2], LibraryCpu(e, pcm, libOut));
  }
  const auto libBytes = fs::file_size(libOut), cliBytes = fs::file_size(cliOut);
  fs::remove_all(dir);
  if (best[0] <= 0 || best[1] <= 0 || best[2] <= 0) {
    std::fprintf(stderr, "encode_bench: a run failed (is lame installed?)\n");
    return 1;
  }
  std::printf("encode %.0f s of mono 44.1 kHz PCM to 64 kbit/s CBR (CPU seconds, best of 3)\n",
              seconds);
  std::printf("  lame command (default quality 3):   %.3f\n", best[0]);
  std::printf("  lame command at quality 5:          %.3f\n", best[1]);
  std::printf("  lame_enc.so entry points:           %.3f  (%ju bytes; command %ju bytes)\n",
              best[2], static_cast<uintmax_t>(libBytes), static_cast<uintmax_t>(cliBytes));
  const double ratio = best[2] / best[0];
  std::printf("  ratio library / command: %.3f (goal <= 1.05) %s\n", ratio,
              ratio <= 1.05 ? "ok" : "OVER");
  std::printf("  ratio library / command at the same quality: %.3f\n", best[2] / best[1]);
  return 0;
}
