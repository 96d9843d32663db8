// One real recording through the dialog's buttons: a private PulseAudio
// server with a null sink, a sine played into it, recorded from its monitor
// through ALSA's "default" device into 录音.mp3, the sine's frequency back
// from the file. Its own process: ALSA decides once per process whether
// "default" goes to PulseAudio, so the server runs before any ALSA call.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <numbers>

#include "tests/deskcue/desk_fixture.h"
#include "tests/recorder/recorder_fixture.h"

namespace {

// A mono 16-bit sine in a RIFF/WAVE file with the 16-byte "fmt " chunk.
void WriteSineWav(const QString& path, double hz, double seconds) {
  const uint32_t frames = uint32_t(44100 * seconds);
  QByteArray data = "RIFF" + Le(36 + frames * 2, 4) + "WAVEfmt " + Le(16, 4) + Le(1, 2) + Le(1, 2) +
                    Le(44100, 4) + Le(88200, 4) + Le(2, 2) + Le(16, 2) + "data" + Le(frames * 2, 4);
  for (uint32_t i = 0; i < frames; ++i)
    data += Le(
        uint16_t(int16_t(std::lround(16000 * std::sin(2 * std::numbers::pi * hz * i / 44100)))), 2);
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(data);
}

// Ends a process this test started, by its PID: TERM, then KILL.
void Stop(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished(2000);
  }
}

}  // namespace

class RecorderAlsaTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void sineThroughPulseAudioIntoTheMp3();
  void cleanupTestCase();

 private:
  QTemporaryDir m_dir;
  QProcess m_server, m_player;
  bool m_ready = false;
};

void RecorderAlsaTest::initTestCase() {
  const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
  const QString paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
  if (pulseaudio.isEmpty() || paplay.isEmpty())
    QSKIP("pulseaudio or paplay is not installed (scripts/install-deps.sh installs them)");
  const QString run = m_dir.path() + "/run", home = m_dir.path() + "/home";
  QVERIFY(QDir().mkpath(run) && QDir().mkpath(home));
  QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", run.toLocal8Bit());
  qputenv("HOME", home.toLocal8Bit());
  qunsetenv("PULSE_SERVER");
  const QString config = m_dir.path() + "/cue.pa";
  QFile pa(config);
  QVERIFY(pa.open(QIODevice::WriteOnly));
  pa.write(
      "load-module module-null-sink sink_name=cue rate=44100 channels=1\n"
      "set-default-sink cue\n"
      "set-default-source cue.monitor\n"
      "load-module module-native-protocol-unix\n");
  pa.close();
  m_server.setProcessChannelMode(QProcess::MergedChannels);
  m_server.start(
      pulseaudio,
      {QStringLiteral("-n"), QStringLiteral("-F"), config, QStringLiteral("--daemonize=no"),
       QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit")});
  QVERIFY(m_server.waitForStarted(5000));
  QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(run + "/pulse/native"); }, 10000),
           m_server.readAll().constData());
  m_ready = true;
}

void RecorderAlsaTest::sineThroughPulseAudioIntoTheMp3() {
  const QString wav = m_dir.path() + "/sine.wav";
  WriteSineWav(wav, 523, 10);
  m_player.setProcessChannelMode(QProcess::MergedChannels);
  m_player.start(QStandardPaths::findExecutable(QStringLiteral("paplay")), {wav});
  QVERIFY(m_player.waitForStarted(5000));
  QTest::qWait(500);

  DeskFixture f;
  wavein::UseAlsaDevice("default");  // after the fixture, which picks the scripted device
  TestDeskDlg& dlg = f.Open();
  dlg.SetEncoderLibrary(QStringLiteral(LAME_ENC_PATH));
  f.Click(1020);
  QCOMPARE(dlg.Recorder().GetStatus(), int(CWaveRecorder::StatusRecording));
  QElapsedTimer wall;
  wall.start();
  QTest::qWait(3000);
  f.Click(1021);
  const double wallSeconds = double(wall.elapsed()) / 1000;
  QVERIFY(QTest::qWaitFor(
      [&] {
        return dlg.Recorder().GetStatus() == CWaveRecorder::StatusReady &&
               !dlg.Recorder().IsDeviceOpen();
      },
      3000));
  QStringList texts;
  for (const MessageBoxCall& box : f.m_boxes) texts << box.text;
  QVERIFY2(f.m_boxes.empty(), qPrintable(texts.join('\n')));

  const QString path = f.folder() + QStringLiteral("录音.mp3");
  const QByteArray bytes = ReadAll(path);
  long end = 0;
  const std::vector<Mp3Frame> frames = ParseMp3(bytes, &end);
  QVERIFY(frames.size() > 50);
  QCOMPARE(end, long(bytes.size()));
  for (const Mp3Frame& frame : frames) QVERIFY(frame.kbps == 64 && frame.channelMode == 3);
  QVERIFY(HasInfoTag(bytes, frames[0]));
  const std::vector<int16_t> pcm = DecodeToPcm(path);
  const double seconds = double(pcm.size()) / 44100;
  // A capture from the null sink's monitor starts late (about 1.4 s here,
  // parecord's too): less than the time between the buttons, never more.
  qInfo("recorded %.2f s of %.2f s between the buttons", seconds, wallSeconds);
  QVERIFY2(seconds > 1.0 && seconds < wallSeconds + 0.3, qPrintable(QString::number(seconds)));
  const std::vector<int16_t> tail(pcm.begin() + 22050, pcm.end());  // past the start
  const double hz = SineFrequency(tail, 44100);
  QVERIFY2(std::abs(hz - 523) < 3, qPrintable(QString::number(hz)));
}

void RecorderAlsaTest::cleanupTestCase() {
  Stop(m_player);
  Stop(m_server);
}

QTEST_MAIN(RecorderAlsaTest)
#include "recorder_alsa_test.moc"
