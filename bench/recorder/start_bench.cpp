// How soon after the click a recording begins: the recorder (started as the
// dialog's 开始录音 starts it) against `arecord` started at the same instant
// on the same device, ALSA's "default" on a private PulseAudio server whose
// null sink's monitor is the capture source.
//
//   start_bench [PROCESSES [ROUNDS]]     (6 processes of 3 rounds)
//
// Each round is one click: arecord is spawned and the recorder started at
// once, a tone is played into the sink 1.5 s later, and both files are read
// back. Where the tone begins in each file tells when that file's first
// frame was captured: click-to-first-frame = 1.5 s - onset (the tone's own
// way through the server adds the same to both). The figure that matters is
// the difference, recorder minus arecord, measured on the same tone. Every
// process's first round is the first start after the program starts (the
// first ALSA open of the process); the others start again. arecord is a
// fresh process every time, so its start varies with the machine's load:
// the goal is judged on medians, the worst round is shown beside them.
// Where no sound server can be started the benchmark says why and exits 0.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "deskcue/recorder/wave_recorder.h"
#include "platform/ui/message_box.h"
#include "platform/wavein/device_hook.h"

extern char** environ;

namespace {

constexpr int kRate = 44100;
constexpr double kToneAt = 1.5;        // seconds after the click
constexpr double kToneSeconds = 0.5;   // the tone's length
constexpr double kRoundSeconds = 3.0;  // click to stop
constexpr double kGoalMs = 50.0;

pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Ends a process this benchmark started, by its id: the signal given, then
// KILL after a few seconds.
void Stop(pid_t pid, int signal) {
  if (pid <= 0) return;
  kill(pid, signal);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    QThread::msleep(50);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

std::string Program(const char* name) {
  return QStandardPaths::findExecutable(QString::fromLatin1(name)).toStdString();
}

QByteArray Le(uint32_t v, int bytes) {
  QByteArray out;
  for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
  return out;
}

// The tone: a 1 kHz sine, mono 16-bit.
void WriteTone(const QString& path) {
  const uint32_t frames = uint32_t(kRate * kToneSeconds);
  QByteArray data = "RIFF" + Le(36 + frames * 2, 4) + "WAVEfmt " + Le(16, 4) + Le(1, 2) + Le(1, 2) +
                    Le(kRate, 4) + Le(kRate * 2, 4) + Le(2, 2) + Le(16, 2) + "data" +
                    Le(frames * 2, 4);
  for (uint32_t i = 0; i < frames; ++i)
    data += Le(
        uint16_t(int16_t(std::lround(16000 * std::sin(2 * std::numbers::pi * 1000.0 * i / kRate)))),
        2);
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(data);
}

// The first frame of the tone in a mono 16-bit WAV file, in seconds; -1
// when the file holds no tone.
double ToneOnset(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray bytes = file.readAll();
  const int data = bytes.indexOf("data");
  if (data < 0) return -1;
  const char* p = bytes.constData() + data + 8;
  const qsizetype frames = (bytes.size() - data - 8) / 2;
  for (qsizetype i = 0; i < frames; ++i) {
    const int s = int16_t(uint16_t(uint8_t(p[2 * i])) | uint16_t(uint8_t(p[2 * i + 1])) << 8);
    if (std::abs(s) > 4000) return double(i) / kRate;
  }
  return -1;
}

struct PrivatePulse {
  QTemporaryDir dir;
  pid_t server = -1, reader = -1;
  ~PrivatePulse() {
    Stop(reader, SIGTERM);
    Stop(server, SIGTERM);
  }

  // Empty when the server is up, else why not.
  std::string Start() {
    const std::string pulseaudio = Program("pulseaudio");
    if (pulseaudio.empty()) return "pulseaudio is not installed (scripts/install-deps.sh)";
    const QString run = dir.path() + "/run", home = dir.path() + "/home";
    QDir().mkpath(run);
    QDir().mkpath(home);
    chmod(run.toLocal8Bit().constData(), 0700);
    setenv("XDG_RUNTIME_DIR", run.toLocal8Bit().constData(), 1);
    setenv("HOME", home.toLocal8Bit().constData(), 1);
    unsetenv("PULSE_SERVER");
    const QString config = dir.path() + "/cue.pa";
    QFile pa(config);
    if (!pa.open(QIODevice::WriteOnly)) return "cannot write the server's configuration";
    pa.write(
        "load-module module-null-sink sink_name=cue rate=44100 channels=1\n"
        "set-default-sink cue\n"
        "set-default-source cue.monitor\n"
        "load-module module-native-protocol-unix\n");
    pa.close();
    const std::string log = (dir.path() + "/pulse.log").toStdString();
    server = Spawn({pulseaudio, "-n", "-F", config.toStdString(), "--daemonize=no",
                    "--exit-idle-time=-1", "--disallow-exit"},
                   log);
    if (server <= 0) return "pulseaudio could not be started";
    const QString socket = run + "/pulse/native";
    for (int i = 0; i < 200 && !QFile::exists(socket); ++i) {
      if (waitpid(server, nullptr, WNOHANG) == server) {
        server = -1;
        break;
      }
      QThread::msleep(50);
    }
    if (!QFile::exists(socket)) {
      QFile l(QString::fromStdString(log));
      l.open(QIODevice::ReadOnly);
      return "PulseAudio did not come up: " + l.readAll().trimmed().right(300).toStdString();
    }
    // A null sink left alone renders in blocks of up to 2 s, and every
    // stream that joins in between starts at the same block's end: the
    // starts could not be told apart. A reader asking for 5 ms keeps it
    // rendering in small steps, as a sound card's source would.
    const std::string parec = Program("parec");
    if (parec.empty()) return "parec is not installed (scripts/install-deps.sh)";
    reader = Spawn({parec, "--latency-msec=5", "-d", "cue.monitor", "/dev/null"}, log);
    // Up to one 2 s block passes before the sink takes the reader's pace.
    QThread::msleep(2500);
    if (reader <= 0 || waitpid(reader, nullptr, WNOHANG) == reader) {
      reader = -1;
      return "parec could not read the null sink's monitor";
    }
    return {};
  }
};

void Pump(const QElapsedTimer& since, double seconds) {
  while (since.nsecsElapsed() < qint64(seconds * 1e9))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// One process's rounds (the first is the first start after the program
// starts), each printed as "round RECORDER_MS ARECORD_MS" for the parent;
// a round whose tone is missing from either file prints "round -".
int Rounds(int argc, char** argv, int rounds) {
  const std::string arecord = Program("arecord"), paplay = Program("paplay");
  QApplication app(argc, argv);
  SetMessageBoxHook([](const MessageBoxCall& call) {
    std::fprintf(stderr, "message: %s\n", call.text.toUtf8().constData());
    return IDOK;
  });
  QTemporaryDir dir;
  const QString folder = dir.path();
  const QString tone = folder + "/tone.wav";
  WriteTone(tone);
  const std::string log = (folder + "/tools.log").toStdString();

  QWidget window;
  window.resize(440, 130);
  window.show();
  CWnd parent;
  parent.Attach(&window);
  CWaveRecorder recorder;
  recorder.SetEncoderLibrary(QStringLiteral(LAME_ENC_PATH));
  const QRect place(8, 8, 420, 106);  // about the dialog's frame 1027
  wavein::UseAlsaDevice("default");
  recorder.Initialize(0, 4096, &parent, &place, {}, nullptr);

  for (int r = 0; r < rounds; ++r) {
    const QString mine = folder + QStringLiteral("/录音%1.wav").arg(r);
    const std::string theirs = (folder + QStringLiteral("/arecord%1.wav").arg(r)).toStdString();
    // The click.
    QElapsedTimer click;
    click.start();
    // arecord is spawned from a thread of its own: a spawn holds its caller
    // until the child runs, which on a loaded machine would hold back the
    // recorder's start.
    pid_t rec = -1;
    std::thread spawner([&] {
      rec = Spawn({arecord, "-q", "-D", "default", "-f", "S16_LE", "-r", "44100", "-c", "1", "-t",
                   "wav", theirs},
                  log);
    });
    // As the dialog starts it (an MP3 file), and a WAV file of the same
    // blocks to find the tone in.
    if (recorder.StartRecording(0, 44100, 16)) {
      recorder.OpenOutput(0, folder + QStringLiteral("/录音%1.mp3").arg(r));
      recorder.OpenOutput(1, mine);
    }
    spawner.join();
    Pump(click, kToneAt);
    const pid_t player = Spawn({paplay, "--latency-msec=10", tone.toStdString()}, log);
    Pump(click, kRoundSeconds);
    recorder.StopRecording();
    Stop(rec, SIGINT);
    QElapsedTimer wait;
    wait.start();
    while (recorder.GetStatus() != CWaveRecorder::StatusReady && wait.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    Stop(player, SIGTERM);
    const double a = ToneOnset(mine), b = ToneOnset(QString::fromStdString(theirs));
    if (a < 0 || b < 0)
      std::printf("round -\n");
    else
      std::printf("round %.1f %.1f\n", (kToneAt - a) * 1000, (kToneAt - b) * 1000);
    std::fflush(stdout);
  }
  wavein::UseAlsaDevice();
  return 0;
}

// The middle value (the mean of the middle two of an even count).
double Middle(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figures {
  std::vector<double> recorder, arecord, later;
  void Add(double mine, double theirs) {
    recorder.push_back(mine);
    arecord.push_back(theirs);
    later.push_back(mine - theirs);
  }
  void Print(const char* what) const {
    if (later.empty()) return;
    std::printf(
        "  %-22s recorder %6.1f ms, arecord %6.1f ms: recorder later by %+6.1f ms (median of %zu; "
        "worst %+.1f ms)\n",
        what, Middle(recorder), Middle(arecord), Middle(later), later.size(),
        *std::max_element(later.begin(), later.end()));
  }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  if (argc > 2 && std::string(argv[1]) == "--rounds") return Rounds(argc, argv, std::atoi(argv[2]));
  const int processes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
  const int rounds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 3;
  const std::string arecord = Program("arecord"), paplay = Program("paplay");
  if (arecord.empty() || paplay.empty()) {
    std::printf("skipped: arecord or paplay is not installed (scripts/install-deps.sh)\n");
    return 0;
  }
  // The server runs before the first ALSA call of every round's process:
  // ALSA decides once per process whether "default" goes to PulseAudio.
  PrivatePulse pulse;
  if (const std::string why = pulse.Start(); !why.empty()) {
    std::printf("skipped: no sound server: %s\n", why.c_str());
    return 0;
  }
  // Each process's first round is a first start after the program starts;
  // the others are starts again in the same process.
  Figures first, again;
  int missing = 0;
  for (int p = 0; p < processes; ++p) {
    const std::string command = std::string(argv[0]) + " --rounds " + std::to_string(rounds);
    FILE* child = popen(command.c_str(), "r");
    if (!child) {
      std::printf("the rounds' process could not be started\n");
      return 1;
    }
    char line[200];
    for (int r = 0; std::fgets(line, sizeof line, child);) {
      double mine = 0, theirs = 0;
      if (std::strncmp(line, "round ", 6) != 0) continue;
      const bool found = std::sscanf(line + 6, "%lf %lf", &mine, &theirs) == 2;
      std::printf("%-7s %s\n", r == 0 ? "first:" : "again:",
                  found ? QStringLiteral("recorder %1 ms, arecord %2 ms, recorder later by %3 ms")
                              .arg(mine, 7, 'f', 1)
                              .arg(theirs, 7, 'f', 1)
                              .arg(mine - theirs, 7, 'f', 1)
                              .toUtf8()
                              .constData()
                        : "the tone is missing from a file");
      std::fflush(stdout);
      if (found)
        (r == 0 ? first : again).Add(mine, theirs);
      else
        ++missing;
      ++r;
    }
    pclose(child);
  }
  if (first.later.empty() || again.later.empty() || missing > processes * rounds / 4) {
    std::printf("too few rounds found the tone in both files (%d missing)\n", missing);
    return 1;
  }
  const double goalFirst = Middle(first.later), goalAgain = Middle(again.later);
  std::printf(
      "click to first captured frame (%.1f s less the tone's onset in the file; the tone's own "
      "way through the server is in both figures of a round, not in their difference):\n",
      kToneAt);
  first.Print("first start:");
  again.Print("started again:");
  std::printf("  goal: the recorder within %.0f ms of arecord (medians): %s\n", kGoalMs,
              goalFirst <= kGoalMs && goalAgain <= kGoalMs ? "met" : "NOT met");
  return 0;
}
