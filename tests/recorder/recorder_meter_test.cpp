// The level meter beside the recorder's display: the peak of each block,
// the clip light (a sample at full scale lights it for one second of sound,
// then it clears), the elapsed time, and what it shows after a stop and at
// the next start. Fed from the scripted device's file source, block by
// block, so every figure is exact and nothing depends on the clock.
#include <QFile>
#include <QTest>
#include <cmath>
#include <numbers>

#include "deskcue/recorder/recorder_meter.h"
#include "tests/recorder/recorder_fixture.h"

namespace {

constexpr int kBlockFrames = 2048;  // 4096-byte buffers of mono 16-bit sound

// What the meter showed after one block.
struct Seen {
  double peak;
  bool clip;
  QString time;
};

// Blocks of a quiet sine (a quarter of full scale); the samples in `loud`
// (frame index, value) are set on top of it.
QByteArray QuietBlocks(int blocks, const std::vector<std::pair<int, int16_t>>& loud) {
  std::vector<int16_t> pcm(size_t(blocks) * kBlockFrames);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = int16_t(std::lround(8192 * std::sin(2 * std::numbers::pi * 441.0 * i / 44100)));
  for (auto [at, value] : loud) pcm[size_t(at)] = value;
  QByteArray bytes;
  for (int16_t s : pcm) bytes += Le(uint16_t(s), 2);
  return bytes;
}

QString WriteRaw(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) qFatal("cannot write");
  return path;
}

// A recorder over the fixture's window with the meter under its display,
// noting what the meter shows after every block it handles.
struct MeteredRecorder {
  RecorderFixture& f;
  std::vector<Seen> seen;
  CWaveRecorder r;
  explicit MeteredRecorder(RecorderFixture& fixture) : f(fixture) {
    r.SetEncoderLibrary(QStringLiteral(LAME_ENC_PATH));
    CWnd parent;
    parent.Attach(&f.m_window);
    const QRect place(10, 10, 340, 80);
    if (!r.Initialize(
            0, 4096, &parent, &place,
            [this](UINT message, void*) {
              if (message != MM_WIM_DATA || r.GetStatus() != CWaveRecorder::StatusRecording) return;
              const CRecorderMeter* m = r.MeterWidget();
              seen.push_back({m->Peak(), m->ClipLit(), m->ElapsedText()});
            },
            nullptr))
      qFatal("Initialize failed");
  }
  bool Record(int blocks) {
    seen.clear();
    if (!r.StartRecording(0, 44100, 16)) return false;
    if (!RecorderFixture::PumpUntil([&] { return int(seen.size()) >= blocks; })) return false;
    r.StopRecording();
    return RecorderFixture::PumpUntil([&] { return r.GetStatus() == CWaveRecorder::StatusReady; });
  }
};

wavein::Script FromFile(const QString& path, int blocks) {
  wavein::Script s;
  s.source = wavein::Source::File;
  s.filePath = path.toStdString();
  s.pace = wavein::Pace::AsFastAsTaken;
  s.limitBytes = uint64_t(blocks) * 4096;
  return s;
}

}  // namespace

class RecorderMeterTest : public QObject {
  Q_OBJECT
 private slots:
  void peakClipLightAndTime();
  void clipAtEitherEndOfEightBits_data();
  void clipAtEitherEndOfEightBits();
  void elapsedText_data();
  void elapsedText();
  void placeBesideTheDisplayOnly();
};

void RecorderMeterTest::peakClipLightAndTime() {
  RecorderFixture f;
  // 70 blocks (3.25 s): full scale once in block 2 (the top) and once in
  // block 40 (the bottom), quiet everywhere else.
  const int blocks = 70;
  const QString file =
      WriteRaw(f.Path("take.raw"), QuietBlocks(blocks, {{2 * kBlockFrames + 100, INT16_MAX},
                                                        {40 * kBlockFrames + 7, INT16_MIN}}));
  RecorderFixture::UseScript(FromFile(file, blocks));
  MeteredRecorder m(f);
  QVERIFY(m.r.PlaceMeter(QRect(10, 92, 340, 14)));
  QVERIFY(m.Record(blocks));
  QCOMPARE(int(m.seen.size()), blocks);

  // The peak is the block's own: a quarter of full scale, or all of it.
  for (int b : {0, 1, 3, 39, 41, 69})
    QVERIFY2(std::abs(m.seen[b].peak - 0.25) < 0.01, qPrintable(QString::number(b)));
  QCOMPARE(m.seen[2].peak, INT16_MAX / 32768.0);
  QCOMPARE(m.seen[40].peak, 1.0);
  // The light comes on with the block, holds while less than a second of
  // sound (88,200 bytes, 21.5 blocks) followed it, then clears; it comes on
  // again for the second one.
  for (int b = 0; b < blocks; ++b) {
    const bool lit = (b >= 2 && (b - 2) * 4096 < 88200) || (b >= 40 && (b - 40) * 4096 < 88200);
    QVERIFY2(m.seen[size_t(b)].clip == lit, qPrintable(QStringLiteral("block %1").arg(b)));
  }
  QVERIFY(m.seen[23].clip && !m.seen[24].clip);
  // Whole seconds of sound: 88,200 bytes each.
  QCOMPARE(m.seen[20].time, QStringLiteral("00:00"));  // 86,016 bytes
  QCOMPARE(m.seen[21].time, QStringLiteral("00:01"));  // 90,112 bytes
  QCOMPARE(m.seen[69].time, QStringLiteral("00:03"));

  // After the stop: bar and light dark, the take's time stays.
  CRecorderMeter* meter = m.r.MeterWidget();
  QCOMPARE(meter->Peak(), 0.0);
  QVERIFY(!meter->ClipLit());
  QCOMPARE(meter->ElapsedText(), QStringLiteral("00:03"));
  const QImage stopped = meter->grab().toImage();
  stopped.save(QCoreApplication::applicationDirPath() + QStringLiteral("/meter-after-stop.png"));

  // The next take starts at 00:00 with the light off, however the last ended.
  RecorderFixture::UseScript(FromFile(file, 3));
  QVERIFY(m.Record(1));
  QCOMPARE(m.seen[0].time, QStringLiteral("00:00"));
  QVERIFY(!m.seen[0].clip);
}

void RecorderMeterTest::clipAtEitherEndOfEightBits_data() {
  QTest::addColumn<int>("sample");
  QTest::addColumn<bool>("clip");
  QTest::addColumn<double>("peak");
  QTest::newRow("0 (bottom)") << 0 << true << 1.0;
  QTest::newRow("255 (top)") << 255 << true << 127 / 128.0;
  QTest::newRow("1") << 1 << false << 127 / 128.0;
  QTest::newRow("254") << 254 << false << 126 / 128.0;
  QTest::newRow("128 (silence)") << 128 << false << 0.0;
}

void RecorderMeterTest::clipAtEitherEndOfEightBits() {
  QFETCH(int, sample);
  QFETCH(bool, clip);
  QFETCH(double, peak);
  RecorderFixture f;
  // One block of 8-bit silence (128) with the sample in its middle.
  QByteArray bytes(4096, char(128));
  bytes[2000] = char(sample);
  wavein::Script s = FromFile(WriteRaw(f.Path("eight.raw"), bytes), 1);
  RecorderFixture::UseScript(s);
  MeteredRecorder m(f);
  QVERIFY(m.r.PlaceMeter(QRect(10, 92, 340, 14)));
  m.seen.clear();
  QVERIFY(m.r.StartRecording(0, 44100, 8));
  QVERIFY(RecorderFixture::PumpUntil([&] { return !m.seen.empty(); }));
  QCOMPARE(m.seen[0].clip, clip);
  QCOMPARE(m.seen[0].peak, peak);
  m.r.StopRecording();
  QVERIFY(f.PumpUntil([&] { return m.r.GetStatus() == CWaveRecorder::StatusReady; }));
}

void RecorderMeterTest::elapsedText_data() {
  QTest::addColumn<qint64>("seconds");
  QTest::addColumn<QString>("text");
  QTest::newRow("start") << qint64(0) << "00:00";
  QTest::newRow("59 s") << qint64(59) << "00:59";
  QTest::newRow("61 s") << qint64(61) << "01:01";
  QTest::newRow("an hour less 1 s") << qint64(3599) << "59:59";
  QTest::newRow("minutes go on past 59") << qint64(6005) << "100:05";
}

void RecorderMeterTest::elapsedText() {
  QFETCH(qint64, seconds);
  QFETCH(QString, text);
  QCOMPARE(CRecorderMeter::Elapsed(seconds), text);
}

void RecorderMeterTest::placeBesideTheDisplayOnly() {
  RecorderFixture f;
  // A recorder whose display has no place shows no meter.
  CWaveRecorder hidden;
  QVERIFY(hidden.Initialize(0, 4096, nullptr, nullptr, {}, nullptr));
  QVERIFY(!hidden.PlaceMeter(QRect(0, 0, 100, 12)));
  QVERIFY(!hidden.MeterWidget());
  // With one: a sibling of the display at the rectangle given, made once.
  CWaveRecorder& r = f.Make();
  QVERIFY(!r.PlaceMeter(QRect()));
  QVERIFY(r.PlaceMeter(QRect(10, 111, 340, 8)));
  CRecorderMeter* meter = r.MeterWidget();
  QVERIFY(meter && meter->isVisible());
  QCOMPARE(meter->parentWidget(), r.widget()->parentWidget());
  QCOMPARE(meter->geometry(), QRect(10, 111, 340, 8));
  QVERIFY(r.PlaceMeter(QRect(10, 112, 340, 6)));
  QCOMPARE(r.MeterWidget(), meter);
  QCOMPARE(meter->geometry(), QRect(10, 112, 340, 6));
}

QTEST_MAIN(RecorderMeterTest)
#include "recorder_meter_test.moc"
