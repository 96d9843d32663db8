// MP3 files made by the recorder with our encoder library: MPEG-1 Layer III,
// 44 100 Hz, mono, 64 kbit/s in every frame, an Info tag at the start, as
// long as the sound captured up to the stop, and the sine's frequency back
// when decoded.
#include <QFile>
#include <QTest>

#include "tests/recorder/recorder_fixture.h"

namespace {
wavein::Script Sine(double hz, double hzRight = 0) {
  wavein::Script s;
  s.source = wavein::Source::Sine;
  s.sineHz = hz;
  s.sineHzRight = hzRight;
  s.pace = wavein::Pace::RealTime;
  return s;
}

// Checks every frame of a finished mono 64 kbit/s file; its PCM in *pcm.
void CheckMonoFile(const QString& path, std::vector<int16_t>* pcm) {
  const QByteArray bytes = ReadAll(path);
  long end = 0;
  const std::vector<Mp3Frame> frames = ParseMp3(bytes, &end);
  QVERIFY(frames.size() > 20);
  QCOMPARE(end, long(bytes.size()));  // nothing but frames
  for (const Mp3Frame& frame : frames) {
    QCOMPARE(frame.version, 1);
    QCOMPARE(frame.layer, 3);
    QCOMPARE(frame.rate, 44100);
    QCOMPARE(frame.channelMode, 3);
    QCOMPARE(frame.kbps, 64);
  }
  QVERIFY(HasInfoTag(bytes, frames[0]));
  *pcm = DecodeToPcm(path);
  QVERIFY(!pcm->empty());
}
}  // namespace

class RecorderMp3Test : public QObject {
  Q_OBJECT
 private slots:
  void recordedSine();
  void twoMonoStreamsSideBySide();
};

void RecorderMp3Test::recordedSine() {
  RecorderFixture f;
  f.UseScript(Sine(1000));
  CWaveRecorder& r = f.Make();
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("录音.mp3"))));
  QTest::qWait(1500);
  r.StopRecording();
  const uint64_t captured = wavein::ScriptedCounts().bytesCaptured;  // up to the stop
  QVERIFY(f.WaitReady());
  QCOMPARE(wavein::ScriptedCounts().bytesCaptured, captured);
  std::vector<int16_t> pcm;
  CheckMonoFile(f.Path(QStringLiteral("录音.mp3")), &pcm);
  if (QTest::currentTestFailed()) return;
  const qint64 samples = qint64(captured / 2);
  QVERIFY2(
      std::abs(qint64(pcm.size()) - samples) <= 2048,
      qPrintable(QStringLiteral("decoded %1 samples, captured %2").arg(pcm.size()).arg(samples)));
  const double hz = SineFrequency(pcm, 44100);
  QVERIFY2(std::abs(hz - 1000) < 2, qPrintable(QString::number(hz)));
  QVERIFY2(WorstPeriodError(pcm) < 1.0, qPrintable(QString::number(WorstPeriodError(pcm))));
  QVERIFY(f.Texts().isEmpty());
}

void RecorderMp3Test::twoMonoStreamsSideBySide() {
  RecorderFixture f;
  f.UseScript(Sine(1000, 500));
  CWaveRecorder& r = f.Make();
  QVERIFY(r.StartRecording(2, 44100, 16));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("left.mp3"))));
  QVERIFY(r.OpenOutput(1, f.Path(QStringLiteral("right.mp3"))));
  QTest::qWait(1000);
  r.StopRecording();
  QVERIFY(f.WaitReady());
  std::vector<int16_t> left, right;
  CheckMonoFile(f.Path(QStringLiteral("left.mp3")), &left);
  CheckMonoFile(f.Path(QStringLiteral("right.mp3")), &right);
  if (QTest::currentTestFailed()) return;
  QVERIFY(std::abs(SineFrequency(left, 44100) - 1000) < 2);
  QVERIFY(std::abs(SineFrequency(right, 44100) - 500) < 2);
  QCOMPARE(left.size(), right.size());
  QVERIFY(f.Texts().isEmpty());
}

QTEST_MAIN(RecorderMp3Test)
#include "recorder_mp3_test.moc"
