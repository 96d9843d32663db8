// The recorder when things go wrong under it: an encoder library that lacks
// an entry point, a disk that fills up (every step of a file's life), an
// encoder stream on every way it can end, a WAV file at its size limit, a device that stops
// delivering, a close during a message box's loop with blocks queued, a start that fails over an
// earlier take. Nothing recorded is lost without a word, and every file left behind is whole:
// header sizes true, frames whole, a tag only over a complete stream.
#include <QFile>
#include <QTest>
#include <thread>

#include "tests/recorder/recorder_fixture.h"

namespace {

using wavein::Call;
using wavein::Failure;
using wavein::Pace;
using wavein::Script;
using wavein::Source;

constexpr uint32_t kBlock = 4096;

Script Sine(Pace pace = Pace::RealTime, uint64_t limitBytes = 0) {
  Script s;
  s.source = Source::Sine;
  s.sineHz = 1000;
  s.pace = pace;
  s.limitBytes = limitBytes;
  return s;
}

QString WaveInText(MMRESULT code, const char* what) {
  char text[100] = {};
  waveInGetErrorText(code, text, sizeof text);
  return QString::asprintf("WAVEIN:%x:%s %s", unsigned(code), text, what);
}

uint32_t Le32(const QByteArray& b, int at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + i]);
  return v;
}

// A finished WAV file's sizes agree with its length (and its pad byte).
void CheckWavSizes(const QByteArray& wav, uint32_t* data) {
  QVERIFY(wav.size() >= 46);
  QCOMPARE(wav.left(4), QByteArray("RIFF"));
  *data = Le32(wav, 42);
  QCOMPARE(qint64(46) + *data + (*data & 1), qint64(wav.size()));
  QCOMPARE(qint64(Le32(wav, 4)), qint64(wav.size()) - 8);
}

// Records `bytes` of a sine as fast as buffers are taken into one output
// on `disk`, then stops; the messages shown.
QStringList RecordOnDisk(RecorderFixture& f, const QString& name, int64_t room, uint64_t bytes,
                         const QString& library = QStringLiteral(LAME_ENC_PATH)) {
  f.UseScript(Sine(Pace::AsFastAsTaken, bytes));
  CWaveRecorder& r = f.Make(library);
  auto disk = std::make_shared<TestDisk>();
  disk->room = room;
  r.SetOutputFileMaker(FilesOn(disk));
  if (!r.StartRecording(0, 44100, 16)) return {QStringLiteral("no start")};
  if (r.OpenOutput(0, f.Path(name)))
    f.PumpUntil([&] { return wavein::ScriptedCounts().bytesCaptured == bytes; });
  r.StopRecording();
  f.WaitReady();
  return f.Texts();
}

}  // namespace

class RecorderFailureTest : public QObject {
  Q_OBJECT
 private slots:
  void libraryLackingAnEntryPointIsNeverKept_data();
  void libraryLackingAnEntryPointIsNeverKept();
  void fullDiskWav_data();
  void fullDiskWav();
  void fullDiskMp3_data();
  void fullDiskMp3();
  void failedWavWriteStillFeedsTheMp3();
  void everyEncoderStreamIsClosedOnce_data();
  void everyEncoderStreamIsClosedOnce();
  void closeDuringAMessageBoxWithBlocksQueued();
  void wavStopsAtItsSizeLimit();
  void silentDeviceEndsTheRecording();
  void failedStartLeavesTheEarlierTake();
};

void RecorderFailureTest::libraryLackingAnEntryPointIsNeverKept_data() {
  QTest::addColumn<bool>("firstStartFails");
  QTest::newRow("two outputs in one recording") << false;
  QTest::newRow("a failed start, then a good one") << true;
}

void RecorderFailureTest::libraryLackingAnEntryPointIsNeverKept() {
  QFETCH(bool, firstStartFails);
  RecorderFixture f;
  Script s = Sine();
  if (firstStartFails) s.failures = {Failure{Call::Open, 1, 1, MMSYSERR_NODRIVER}};
  f.UseScript(s);
  CWaveRecorder& r = f.Make(QStringLiteral(FAKE_LAME_ENC_NO_ENCODE));
  QStringList expected;
  if (firstStartFails) {
    QVERIFY(!r.StartRecording(0, 44100, 16));
    QVERIFY(!r.OpenOutput(0, f.Path(QStringLiteral("a.mp3"))));
    expected << WaveInText(MMSYSERR_NODRIVER, "waveInOpen()");
  }
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(!r.OpenOutput(0, f.Path(QStringLiteral("a.mp3"))));
  QVERIFY(!r.OpenOutput(1, f.Path(QStringLiteral("b.mp3"))));
  expected << QStringLiteral("Unable to get LAME interfaces")
           << QStringLiteral("Unable to get LAME interfaces");
  // Blocks keep coming and go nowhere.
  QVERIFY(f.PumpUntil([] { return wavein::ScriptedCounts().blocksReturned >= 6; }));
  QCOMPARE(r.GetStatus(), int(CWaveRecorder::StatusRecording));
  r.StopRecording();
  QVERIFY(f.WaitReady());
  QCOMPARE(f.Texts(), expected);
  QVERIFY(!QFile::exists(f.Path(QStringLiteral("a.mp3"))));
  QVERIFY(!QFile::exists(f.Path(QStringLiteral("b.mp3"))));
}

void RecorderFailureTest::fullDiskWav_data() {
  QTest::addColumn<qint64>("room");
  const qint64 whole = 46 + 12 * kBlock;
  QTest::newRow("no room") << qint64(0);
  QTest::newRow("not the whole header") << qint64(45);
  QTest::newRow("the header only") << qint64(46);
  QTest::newRow("three blocks and a part") << qint64(46 + 3 * kBlock + 100);
  QTest::newRow("all but one byte") << whole - 1;
  QTest::newRow("enough") << whole;
}

void RecorderFailureTest::fullDiskWav() {
  QFETCH(qint64, room);
  RecorderFixture f;
  const uint64_t captured = 12 * kBlock;
  const QStringList texts = RecordOnDisk(f, QStringLiteral("w.wav"), room, captured);
  const QString path = f.Path(QStringLiteral("w.wav"));
  if (room < 46) {
    QCOMPARE(texts, QStringList{QStringLiteral("Open wave file failed")});
    QVERIFY(!QFile::exists(path));
    return;
  }
  const bool fits = uint64_t(room) >= 46 + captured;
  QCOMPARE(texts, fits ? QStringList{} : QStringList{QStringLiteral("Write file failed")});
  // The file ends with the last whole block that fitted, and says so.
  const QByteArray wav = ReadAll(path);
  uint32_t data = 0;
  CheckWavSizes(wav, &data);
  if (QTest::currentTestFailed()) return;
  QCOMPARE(uint64_t(data), fits ? captured : uint64_t(room - 46) / kBlock * kBlock);
  QCOMPARE(wav.left(46), WavHeader(1, 44100, 16, data));
  if (data > 0) QCOMPARE(DecodeToPcm(path).size(), size_t(data / 2));
}

void RecorderFailureTest::fullDiskMp3_data() {
  QTest::addColumn<int>("roomPerMille");  // of a whole file's size; -1: one byte short of it
  QTest::newRow("no room") << 0;
  QTest::newRow("a tenth") << 100;
  QTest::newRow("half") << 500;
  QTest::newRow("one byte short: the flush fails") << -1;
  QTest::newRow("enough") << 1000;
}

void RecorderFailureTest::fullDiskMp3() {
  QFETCH(int, roomPerMille);
  const uint64_t captured = 40 * kBlock;  // about 1.9 s
  qint64 whole = 0;
  {
    RecorderFixture f;
    QCOMPARE(RecordOnDisk(f, QStringLiteral("m.mp3"), INT64_MAX, captured), QStringList{});
    whole = ReadAll(f.Path(QStringLiteral("m.mp3"))).size();
  }
  QVERIFY(whole > 10000);
  const qint64 room = roomPerMille < 0 ? whole - 1 : whole * roomPerMille / 1000;
  RecorderFixture f;
  const QStringList texts = RecordOnDisk(f, QStringLiteral("m.mp3"), room, captured);
  const bool fits = room >= whole;
  // Told once, however many chunks came after.
  QCOMPARE(texts, fits ? QStringList{} : QStringList{QStringLiteral("Output file write error")});
  const QString path = f.Path(QStringLiteral("m.mp3"));
  const QByteArray mp3 = ReadAll(path);
  QVERIFY(mp3.size() <= room);
  long end = 0;
  const std::vector<Mp3Frame> frames = ParseMp3(mp3, &end);
  QCOMPARE(end, long(mp3.size()));  // whole frames only
  if (fits) {
    QCOMPARE(qint64(mp3.size()), whole);
    QVERIFY(HasInfoTag(mp3, frames[0]));
    return;
  }
  // No tag counting frames the file does not hold; what it holds decodes.
  if (!frames.empty()) QVERIFY(!HasInfoTag(mp3, frames[0]));
  if (frames.size() > 2) QVERIFY(!DecodeToPcm(path).empty());
}

void RecorderFailureTest::failedWavWriteStillFeedsTheMp3() {
  // A WAV file that cannot take a block stops the recording, but the MP3
  // output beside it gets that block and every block still coming back.
  RecorderFixture f;
  const uint64_t captured = 10 * kBlock;
  f.UseScript(Sine(Pace::AsFastAsTaken, captured));
  FakeLame fake(FAKE_LAME_ENC);
  CWaveRecorder& r = f.Make(QStringLiteral(FAKE_LAME_ENC));
  auto small = std::make_shared<TestDisk>();
  small->room = 46 + 3 * kBlock + 10;
  auto big = std::make_shared<TestDisk>();
  r.SetOutputFileMaker([wav = FilesOn(small), other = FilesOn(big)](const QString& path) {
    return path.endsWith(QStringLiteral(".wav")) ? wav(path) : other(path);
  });
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("s.mp3"))));
  QVERIFY(r.OpenOutput(1, f.Path(QStringLiteral("s.wav"))));
  QVERIFY(f.WaitReady());
  QCOMPARE(f.Texts(), QStringList{QStringLiteral("Write file failed")});
  const uint64_t got = wavein::ScriptedCounts().bytesCaptured;
  QVERIFY(got > 4 * kBlock);
  QCOMPARE(uint64_t(fake.samples()), got / 2);
  QCOMPARE(ReadAll(f.Path(QStringLiteral("s.wav"))).left(46), WavHeader(1, 44100, 16, 3 * kBlock));
  QCOMPARE(fake.calls("beWriteInfoTag"), 1);
}

void RecorderFailureTest::everyEncoderStreamIsClosedOnce_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<qint64>("room");       // on the file's disk; -1: any
  QTest::addColumn<int>("failingChunk");  // the n-th beEncodeChunk fails; 0: none
  QTest::addColumn<QString>("message");   // %path: the file's
  QTest::addColumn<int>("flushes");       // beDeinitStream
  QTest::addColumn<int>("tags");          // beWriteInfoTag
  QTest::newRow("the file cannot be made")
      << QStringLiteral("no-such-folder/s.mp3") << qint64(-1) << 0
      << QStringLiteral("Error creating file %path") << 0 << 0;
  QTest::newRow("the disk fills") << QStringLiteral("s.mp3") << qint64(0) << 0
                                  << QStringLiteral("Output file write error") << 0 << 0;
  QTest::newRow("a chunk fails") << QStringLiteral("s.mp3") << qint64(-1) << 3
                                 << QStringLiteral("m_ForMp3_Proc_hEncodeChunk() failed (42)") << 0
                                 << 0;
  QTest::newRow("the whole take") << QStringLiteral("s.mp3") << qint64(-1) << 0 << QString() << 1
                                  << 1;
}

void RecorderFailureTest::everyEncoderStreamIsClosedOnce() {
  // However the slot's MP3 writer ends, the stream it opened is closed
  // exactly once, never used after a failure, and tagged only when whole.
  QFETCH(QString, name);
  QFETCH(qint64, room);
  QFETCH(int, failingChunk);
  QFETCH(QString, message);
  QFETCH(int, flushes);
  QFETCH(int, tags);
  RecorderFixture f;
  const uint64_t captured = 10 * kBlock;
  f.UseScript(Sine(Pace::AsFastAsTaken, captured));
  FakeLame fake(FAKE_LAME_ENC);
  fake.reset(failingChunk);
  CWaveRecorder& r = f.Make(QStringLiteral(FAKE_LAME_ENC));
  if (room >= 0) {
    auto disk = std::make_shared<TestDisk>();
    disk->room = room;
    r.SetOutputFileMaker(FilesOn(disk));
  }
  const QString path = f.Path(name);
  QVERIFY(r.StartRecording(0, 44100, 16));
  QCOMPARE(bool(r.OpenOutput(0, path)), !name.contains('/'));
  QVERIFY(f.PumpUntil([&] { return wavein::ScriptedCounts().bytesCaptured == captured; }));
  r.StopRecording();
  QVERIFY(f.WaitReady());
  QCOMPARE(f.Texts(), message.isEmpty() ? QStringList{}
                                        : QStringList{QString(message).replace("%path", path)});
  QCOMPARE(fake.calls("beInitStream"), 1);
  QCOMPARE(fake.calls("beCloseStream"), 1);
  QCOMPARE(fake.calls("beDeinitStream"), flushes);
  QCOMPARE(fake.calls("beWriteInfoTag"), tags);
  QCOMPARE(fake.usedAfterFailure(), 0);
}

void RecorderFailureTest::closeDuringAMessageBoxWithBlocksQueued() {
  // The dialog closes while it records onto a disk that has just filled up,
  // with several blocks waiting: the close hands them to the outputs, slot
  // 0's first write fails and its message box runs an event loop. The
  // blocks that loop delivers wait their turn: slot 1 still gets every
  // block once, in order (the stand-in encoder writes each ramp sample's
  // high byte, so the file must climb by steps of 0 or 1).
  RecorderFixture f;
  Script s;
  s.source = Source::Ramp;
  s.pace = Pace::RealTime;
  f.UseScript(s);
  FakeLame fake(FAKE_LAME_ENC);
  CWaveRecorder& r = f.Make(QStringLiteral(FAKE_LAME_ENC));
  auto full = std::make_shared<TestDisk>();
  auto roomy = std::make_shared<TestDisk>();
  r.SetOutputFileMaker([a = FilesOn(full), b = FilesOn(roomy)](const QString& path) {
    return path.endsWith(QStringLiteral("0.mp3")) ? a(path) : b(path);
  });
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("0.mp3"))));
  QVERIFY(r.OpenOutput(1, f.Path(QStringLiteral("1.mp3"))));
  QTest::qWait(300);
  SetMessageBoxHook([&](const MessageBoxCall& call) {
    f.m_boxes.push_back(call);
    QTest::qWait(150);  // the box is up: events keep coming
    return IDOK;
  });
  // The GUI thread is held up: blocks pile up in its queue.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  full->room = 0;
  f.m_recorder.reset();
  QCOMPARE(wavein::ScriptedCounts().openDevices, 0);
  QCOMPARE(f.Texts(), QStringList{QStringLiteral("Output file write error")});
  const uint64_t captured = wavein::ScriptedCounts().bytesCaptured;
  QByteArray slot1 = ReadAll(f.Path(QStringLiteral("1.mp3")));
  QCOMPARE(uint64_t(slot1.size()), captured / 2 + 3);  // every sample, then the flush's "END"
  slot1.chop(3);
  for (qsizetype i = 1; i < slot1.size(); ++i) {
    const int step = (uint8_t(slot1[i]) - uint8_t(slot1[i - 1]) + 256) % 256;
    QVERIFY2(step <= 1, qPrintable(QStringLiteral("sample %1 of %2").arg(i).arg(slot1.size())));
  }
  QCOMPARE(fake.calls("beWriteInfoTag"), 1);  // slot 1's; slot 0 is not whole
}

void RecorderFailureTest::wavStopsAtItsSizeLimit() {
  // Past the size its header can count, a WAV file stops (whole frames,
  // sizes true) with a message; the recording and the other output go on.
  RecorderFixture f;
  f.UseScript(Sine());
  FakeLame fake(FAKE_LAME_ENC);
  CWaveRecorder& r = f.Make(QStringLiteral(FAKE_LAME_ENC));
  RecorderLimits limits;
  limits.wavDataBytes = 3 * kBlock + 101;
  r.SetLimits(limits);
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("l.wav"))));
  QVERIFY(r.OpenOutput(1, f.Path(QStringLiteral("l.mp3"))));
  QVERIFY(f.PumpUntil([] { return wavein::ScriptedCounts().blocksReturned >= 8; }));
  QCOMPARE(r.GetStatus(), int(CWaveRecorder::StatusRecording));
  r.StopRecording();
  QVERIFY(f.WaitReady());
  QCOMPARE(f.Texts().size(), 1);
  QVERIFY2(f.Texts()[0].contains(QStringLiteral("4 GB")), qPrintable(f.Texts()[0]));
  const QByteArray wav = ReadAll(f.Path(QStringLiteral("l.wav")));
  QCOMPARE(wav.left(46), WavHeader(1, 44100, 16, 3 * kBlock + 100));
  QCOMPARE(wav.size(), 46 + 3 * int(kBlock) + 100);
  QCOMPARE(uint64_t(fake.samples()), wavein::ScriptedCounts().bytesCaptured / 2);
}

void RecorderFailureTest::silentDeviceEndsTheRecording() {
  // A device that stops delivering ends the recording as a stop would:
  // what came is kept, the files finish, and the user is told why.
  RecorderFixture f;
  f.UseScript(Sine(Pace::RealTime, 6 * kBlock));
  CWaveRecorder& r = f.Make();
  RecorderLimits limits;
  limits.silentDeviceMs = 300;
  r.SetLimits(limits);
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("q.wav"))));
  QVERIFY(f.PumpUntil([&] { return r.GetStatus() != CWaveRecorder::StatusRecording; }, 5000));
  QVERIFY(f.WaitReady());
  QCOMPARE(f.Texts(), QStringList{QStringLiteral("录音设备已有 0.3 秒没有送来声音，录音已停止。")});
  QCOMPARE(ReadAll(f.Path(QStringLiteral("q.wav"))).left(46), WavHeader(1, 44100, 16, 6 * kBlock));
  // A new recording starts as usual.
  f.m_boxes.clear();
  QVERIFY(r.StartRecording(0, 44100, 16));
  r.StopRecording();
  QVERIFY(f.WaitReady());
  QVERIFY(f.Texts().isEmpty());
}

void RecorderFailureTest::failedStartLeavesTheEarlierTake() {
  RecorderFixture f;
  Script s = Sine();
  s.failures = {Failure{Call::Open, 1, 1, MMSYSERR_NODRIVER}};
  f.UseScript(s);
  const QString path = f.Path(QStringLiteral("take.mp3"));
  QFile old(path);
  QVERIFY(old.open(QIODevice::WriteOnly));
  old.write(QByteArray(5000, 'x'));
  old.close();
  CWaveRecorder& r = f.Make();
  QVERIFY(!r.StartRecording(0, 44100, 16));
  QVERIFY(!r.OpenOutput(0, path));
  QVERIFY(!r.OpenOutput(1, f.Path(QStringLiteral("take.wav"))));
  QCOMPARE(f.Texts(), QStringList{WaveInText(MMSYSERR_NODRIVER, "waveInOpen()")});
  QCOMPARE(ReadAll(path), QByteArray(5000, 'x'));
  QVERIFY(!QFile::exists(f.Path(QStringLiteral("take.wav"))));
}

QTEST_MAIN(RecorderFailureTest)
#include "recorder_failure_test.moc"
