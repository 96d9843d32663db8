// The recorder against the scripted device: the ring, its states and
// refusals with their messages, the stop rules, the outputs' bytes.
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "tests/recorder/recorder_fixture.h"

namespace {

using wavein::Call;
using wavein::Failure;
using wavein::Pace;
using wavein::Script;
using wavein::Source;

// A tone with no set end. Tests that use it never compare sample values, only sizes and counts
// against the device's own counters, so the frequency can change freely. The real-time pace
// matters more: the waits below count on sound arriving at 44 100 samples a second.
Script Sine(Pace pace = Pace::RealTime) {
  Script s;
  s.source = Source::Sine;
  s.sineHz = 1000;
  s.pace = pace;
  return s;
}

// The text a wave-input failure is shown with.
QString WaveInText(MMRESULT code, const char* what) {
  // The wording of the error comes from the same call a program would use, so only the frame
  // around it is fixed here: the code in hex, the text, then the step that failed.
  // MMSYSERR_ALLOCATED is 4, giving "WAVEIN:4:" and so on.
  char text[100] = {};
  waveInGetErrorText(code, text, sizeof text);
  return QString::asprintf("WAVEIN:%x:%s %s", unsigned(code), text, what);
}

// Ramp samples of the scripted device: frame n is int16_t(n) left, ~n right.
QByteArray Ramp16(uint32_t frames, int channelsWanted /* 0 left, 1 right, 2 both */) {
  // Left and right are complements, so swapped or doubled channels cannot pass unnoticed. Frame 1
  // is 0x0001 and 0xFFFE, which with both channels gives the bytes 01 00 FE FF. Values wrap after
  // 65 535 frames, far beyond what the tests ask for.
  QByteArray out;
  for (uint32_t n = 0; n < frames; ++n) {
    const uint16_t left = uint16_t(n), right = uint16_t(~n);
    if (channelsWanted != 1) out += Le(left, 2);
    if (channelsWanted != 0) out += Le(right, 2);
  }
  return out;
}

}  // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Each test builds its own RecorderFixture and script, and the exact call counts
// compared below hold only when counting starts afresh with each of them.
class RecorderCoreTest : public QObject {
  Q_OBJECT
 private slots:
  void ringOfTheDialogsSettings();
  void refusalsAndTheirMessages_data();
  void refusalsAndTheirMessages();
  void startWhileStoppingKeepsTheRecording();
  void stopGuardClosesADeviceThatNeverReturnsBuffers();
  void stopKeepsEverythingRecordedBeforeIt();
  void destructorFinishesTheRecording();
  void channelModes_data();
  void channelModes();
  void eightBitWavPadsAndReplacesTheFile();
  void mp3NameIgnoresCaseAndIsCreatedLowerCased();
  void encoderLibraryProblems_data();
  void encoderLibraryProblems();
  void failingEncodeNeverUsesTheStreamAgain();
  void restartAfterStopIsNotCutByTheOldGuard();
  void messageBoxLoopDoesNotReenterTheRecorder();
};

// Follows one recording through its whole life and checks the ring by counting the calls that
// reach the device: adds at the start, one more add for each returned block, a single open and a
// single close.
void RecorderCoreTest::ringOfTheDialogsSettings() {
  RecorderFixture f;
  f.UseScript(Sine());
  FakeLame fake(FAKE_LAME_ENC);
  CWaveRecorder& r = f.Make(QString::fromLatin1(FAKE_LAME_ENC));
  QCOMPARE(r.GetStatus(), int(CWaveRecorder::StatusReady));
  // No stop guard to fall back on: the device closes once every buffer of
  // the ring is back.
  RecorderLimits limits;
  limits.stopGuardMs = 60000;
  r.SetLimits(limits);
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("录音.mp3"))));
  // 7 buffers of 4096 bytes, mono, block alignment 2, 88 200 bytes a second.
  QCOMPARE(int(r.GetBufferCount()), 7);
  // At 88 200 bytes a second a block of 4096 bytes lasts about 46 ms, so the seven hold roughly
  // 325 ms of sound.
  QCOMPARE(r.GetBufferBytes(), 4096u);
  const WAVEFORMATEX& w = r.GetFormat();
  QCOMPARE(int(w.wFormatTag), 1);
  QCOMPARE(int(w.nChannels), 1);
  QCOMPARE(w.nSamplesPerSec, 44100u);
  QCOMPARE(int(w.wBitsPerSample), 16);
  QCOMPARE(int(w.nBlockAlign), 2);
  QCOMPARE(w.nAvgBytesPerSec, 88200u);
  QCOMPARE(int(w.cbSize), 0);
  // The device must have been opened with the same format the recorder reports about itself.
  QCOMPARE(wavein::ScriptedCounts().lastFormat.nAvgBytesPerSec, 88200u);
  QCOMPARE(wavein::ScriptedCounts().Of(Call::Add), 7);
  // A second start changes neither the format nor the ring.
  QVERIFY(r.StartRecording(1, 22050, 8));
  // A start while recording succeeds but ignores its arguments: the stereo, 22 050 Hz, 8-bit
  // request leaves the mono ring as it was.
  QCOMPARE(int(r.GetBufferCount()), 7);
  QCOMPARE(r.GetFormat().nSamplesPerSec, 44100u);
  QCOMPARE(wavein::ScriptedCounts().Of(Call::Add), 7);
  QCOMPARE(wavein::ScriptedCounts().Of(Call::Open), 1);
  // Blocks keep coming back and going in again.
  QVERIFY(f.PumpUntil([] { return wavein::ScriptedCounts().blocksReturned >= 10; }));
  // Seven first adds plus one for each returned block: 17 adds after 10 blocks. A lost block would
  // lower the count, one queued twice would raise it. Ten is more than the ring holds, so at least
  // one buffer has gone round twice.
  QCOMPARE(wavein::ScriptedCounts().Of(Call::Add),
           7 + int(wavein::ScriptedCounts().blocksReturned));
  // All seven come back and the last of them closes the device.
  r.StopRecording();
  QVERIFY(f.WaitReady());
  QVERIFY(f.Texts().isEmpty());
  // Stopping while ready does nothing.
  r.StopRecording();
  QCOMPARE(r.GetStatus(), int(CWaveRecorder::StatusReady));
  // Still one close: the second stop did not reach the device.
  QCOMPARE(wavein::ScriptedCounts().Of(Call::Close), 1);
}

// Each row names the chosen device, how many exist, which device call fails and at which
// occurrence, counted from 1. The two flags are the expected results of Initialize and
// StartRecording, and the message is the only one that may be shown.
void RecorderCoreTest::refusalsAndTheirMessages_data() {
  QTest::addColumn<int>("device");
  QTest::addColumn<int>("inputDevices");
  QTest::addColumn<int>("failCall");  // -1: none
  QTest::addColumn<int>("failAt");
  QTest::addColumn<bool>("initialized");
  QTest::addColumn<bool>("started");
  QTest::addColumn<QString>("message");
  QTest::newRow("device above the count")
      << 2 << 1 << -1 << 0 << false << false << QStringLiteral("Error audio device");
  // With one device the valid index is 0. Index 1 still passes Initialize, which refuses only
  // numbers above the count, and is turned down later when the device is opened.
  QTest::newRow("device equal to the count")
      << 1 << 1 << -1 << 0 << true << false << WaveInText(MMSYSERR_BADDEVICEID, "waveInOpen()");
  QTest::newRow("open fails") << 0 << 1 << int(Call::Open) << 1 << true << false
                              << WaveInText(MMSYSERR_ALLOCATED, "waveInOpen()");
  // Here the device is already open when the failure comes, so the recorder has to close it again;
  // the test checks that through openDevices.
  QTest::newRow("start fails") << 0 << 1 << int(Call::Start) << 1 << true << false
                               << WaveInText(MMSYSERR_ALLOCATED, "waveInStart() failed");
  // The ring goes on with six buffers.
  QTest::newRow("third add fails") << 0 << 1 << int(Call::Add) << 3 << true << true
                                   << WaveInText(MMSYSERR_ALLOCATED, "waveInAddBuffer() failed");
  // A buffer that could not be prepared is treated like one that could not be added: one message,
  // and the recording runs without it.
  QTest::newRow("second prepare fails")
      << 0 << 1 << int(Call::Prepare) << 2 << true << true
      << WaveInText(MMSYSERR_ALLOCATED, "AddInputBufferToQueue Failed");
}

void RecorderCoreTest::refusalsAndTheirMessages() {
  QFETCH(int, device);
  QFETCH(int, inputDevices);
  QFETCH(int, failCall);
  QFETCH(int, failAt);
  QFETCH(bool, initialized);
  QFETCH(bool, started);
  QFETCH(QString, message);
  RecorderFixture f;
  Script s = Sine();
  s.inputDevices = UINT(inputDevices);
  // Rows with -1 keep the script's own failure list, so their refusal comes from the device number
  // alone.
  if (failCall >= 0) s.failures = {Failure{Call(failCall), failAt, 1, MMSYSERR_ALLOCATED}};
  f.UseScript(s);
  // Starting before Initialize is refused.
  f.m_recorder = std::make_unique<CWaveRecorder>();
  QVERIFY(!f.m_recorder->StartRecording(0, 44100, 16));
  QCOMPARE(f.Texts(), QStringList{QStringLiteral("Class status error")});
  // Cleared so that the comparisons below see just the row's own message.
  f.m_boxes.clear();

  CWnd parent;
  parent.Attach(&f.m_window);
  const QRect place(0, 0, 200, 60);
  // Called directly because its result is part of the row: it must be able to fail here without
  // ending the test.
  QCOMPARE(bool(f.m_recorder->Initialize(UINT(device), 4096, &parent, &place, {}, nullptr)),
           initialized);
  // No stop guard to fall back on: the device closes once the buffers in
  // the ring are back; one that could not be queued is not waited for.
  RecorderLimits limits;
  limits.stopGuardMs = 60000;
  f.m_recorder->SetLimits(limits);
  if (initialized) QCOMPARE(bool(f.m_recorder->StartRecording(0, 44100, 16)), started);
  QCOMPARE(f.Texts(), QStringList{message});
  if (!initialized) return;
  // A failed start falls back to ready, not to stopping or to an error state.
  QCOMPARE(f.m_recorder->GetStatus(),
           int(started ? CWaveRecorder::StatusRecording : CWaveRecorder::StatusReady));
  // A device that did not start was closed again; a failed start can be retried.
  if (!started) {
    QCOMPARE(wavein::ScriptedCounts().openDevices, 0);
    return;
  }
  // Eight blocks are more than the six or seven buffers in the ring, so buffers must have been
  // queued again after the failure.
  QVERIFY(f.PumpUntil([] { return wavein::ScriptedCounts().blocksReturned >= 8; }));
  f.m_recorder->StopRecording();
  QVERIFY(f.WaitReady());
  // The missing buffer causes no second message, neither while recording nor on the stop.
  QCOMPARE(f.Texts(), QStringList{message});
}

void RecorderCoreTest::startWhileStoppingKeepsTheRecording() {
  RecorderFixture f;
  Script s = Sine();
  // Buffers that never come back hold the recorder in the stopping state, which gives the test
  // time to try a start in it. The stop guard, left at its default here, ends that state.
  s.neverReturnBuffers = true;
  f.UseScript(s);
  CWaveRecorder& r = f.Make();
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("a.wav"))));
  r.StopRecording();
  QCOMPARE(r.GetStatus(), int(CWaveRecorder::StatusStopping));
  QVERIFY(!r.StartRecording(0, 44100, 16));
  QCOMPARE(f.Texts(), QStringList{QStringLiteral("Class status error")});
  QVERIFY(f.WaitReady());
  // The refused start did not disturb the output being finished: the file is closed with a correct
  // header and a data length of 0.
  QCOMPARE(ReadAll(f.Path(QStringLiteral("a.wav"))), WavHeader(1, 44100, 16, 0));
}

void RecorderCoreTest::stopGuardClosesADeviceThatNeverReturnsBuffers() {
  RecorderFixture f;
  Script s = Sine();
  s.neverReturnBuffers = true;
  f.UseScript(s);
  CWaveRecorder& r = f.Make();
  RecorderLimits limits;
  limits.stopGuardMs = 150;
  r.SetLimits(limits);
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("a.wav"))));
  // Longer than two blocks of 46 ms, so an ordinary device would have returned sound by now. The
  // empty file at the end shows that nothing came back.
  QTest::qWait(100);
  QElapsedTimer clock;
  clock.start();
  r.StopRecording();
  QVERIFY(f.PumpUntil([&] { return !r.IsDeviceOpen(); }, 3000));
  const qint64 closedAfter = clock.elapsed();
  // Ten milliseconds below the guard's 150, since a timer may fire slightly early. A much earlier
  // close would mean the recorder did not wait for its buffers.
  QVERIFY2(closedAfter >= 140, qPrintable(QString::number(closedAfter)));
  QVERIFY(f.WaitReady());
  // Twice the guard's time, so that a guard still running after the close would show up as a
  // second one.
  QTest::qWait(2 * limits.stopGuardMs);  // no second close
  QCOMPARE(wavein::ScriptedCounts().Of(Call::Close), 1);
  QCOMPARE(wavein::ScriptedCounts().openDevices, 0);
  QVERIFY(f.Texts().isEmpty());
  QCOMPARE(ReadAll(f.Path(QStringLiteral("a.wav"))), WavHeader(1, 44100, 16, 0));
}

void RecorderCoreTest::stopKeepsEverythingRecordedBeforeIt() {
  // Every byte the device captured reaches the WAV file, and every sample the
  // MP3 writer; the device closes as soon as the ring is back.
  RecorderFixture f;
  f.UseScript(Sine());
  FakeLame fake(FAKE_LAME_ENC);
  CWaveRecorder& r = f.Make(QString::fromLatin1(FAKE_LAME_ENC));
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("a.mp3"))));
  QVERIFY(r.OpenOutput(1, f.Path(QStringLiteral("a.wav"))));
  // About 46 700 bytes at 88 200 a second, or 11.4 blocks. The stop therefore lands inside a
  // block, and the part already filled must be kept too.
  QTest::qWait(530);
  QElapsedTimer clock;
  clock.start();
  r.StopRecording();
  QVERIFY(f.WaitReady());
  QVERIFY2(clock.elapsed() < 900,
           qPrintable(QString::number(clock.elapsed())));  // before the guard
  // Read only once the recorder is ready, when the device is closed and the count is final.
  const uint64_t captured = wavein::ScriptedCounts().bytesCaptured;
  QVERIFY(captured > 20000);
  const QByteArray wav = ReadAll(f.Path(QStringLiteral("a.wav")));
  QCOMPARE(wav.left(46), WavHeader(1, 44100, 16, uint32_t(captured)));
  // A RIFF chunk of odd length is followed by one pad byte that its length field does not count.
  // Whole 16-bit samples make the last term 0 here; the 8-bit test covers the other case.
  QCOMPARE(uint64_t(wav.size()), 46 + captured + (captured & 1));
  // Mono 16-bit sound has two bytes a sample. Equality also shows that the last samples, too few
  // for a full chunk, were handed to the encoder.
  QCOMPARE(fake.samples(), captured / 2);
  QCOMPARE(fake.calls("beDeinitStream"), 1);
  QCOMPARE(fake.calls("beCloseStream"), 1);
  QCOMPARE(fake.calls("beWriteInfoTag"), 1);
  QCOMPARE(QString::fromUtf8(fake.tagPath()), f.Path(QStringLiteral("a.mp3")));
  // The "encoded" bytes: one a sample, then the flush's three.
  QCOMPARE(uint64_t(ReadAll(f.Path(QStringLiteral("a.mp3"))).size()), captured / 2 + 3);
  QCOMPARE(wavein::ScriptedCounts().Of(Call::Close), 1);
  QVERIFY(f.Texts().isEmpty());
}

// Uses the default encoder instead of the fake one, so the MP3 has to parse into genuine frames.
void RecorderCoreTest::destructorFinishesTheRecording() {
  RecorderFixture f;
  f.UseScript(Sine());
  CWaveRecorder& r = f.Make();
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("d.wav"))));
  QVERIFY(r.OpenOutput(1, f.Path(QStringLiteral("d.mp3"))));
  QTest::qWait(400);
  // Destroyed in the middle of recording. No events are pumped afterwards, so stopping the device,
  // writing the last sound and finishing both files must all be done before this returns.
  f.m_recorder.reset();
  QCOMPARE(wavein::ScriptedCounts().openDevices, 0);
  const uint64_t captured = wavein::ScriptedCounts().bytesCaptured;
  const QByteArray wav = ReadAll(f.Path(QStringLiteral("d.wav")));
  QCOMPARE(wav.left(46), WavHeader(1, 44100, 16, uint32_t(captured)));
  QCOMPARE(uint64_t(wav.size()), 46 + captured);
  const QByteArray mp3 = ReadAll(f.Path(QStringLiteral("d.mp3")));
  const std::vector<Mp3Frame> frames = ParseMp3(mp3);
  // 400 ms are 17 640 samples, about 15 frames of 1152; more than 10 leaves room for a slow start.
  QVERIFY(frames.size() > 10);
  QVERIFY(HasInfoTag(mp3, frames[0]));
  QVERIFY(f.Texts().isEmpty());
}

void RecorderCoreTest::channelModes_data() {
  QTest::addColumn<int>("mode");
  QTest::newRow("1: both channels into every output") << 1;
  QTest::newRow("2: left to slot 0, right to slot 1") << 2;
}

void RecorderCoreTest::channelModes() {
  QFETCH(int, mode);
  RecorderFixture f;
  Script s;
  s.source = Source::Ramp;
  s.pace = Pace::AsFastAsTaken;
  // A 4096-byte block holds 1024 stereo frames of 4 bytes. 2148 frames are 8592 bytes: two blocks
  // and 400 bytes more, which must reach the files although they do not fill a buffer.
  const uint32_t frames = 2 * 1024 + 100;  // two whole blocks and a part
  s.limitBytes = frames * 4;
  f.UseScript(s);
  CWaveRecorder& r = f.Make();
  QVERIFY(r.StartRecording(mode, 44100, 16));
  // The terms match 44 100 / 11 025, two channels and two bytes a sample. The same sum gives the 7
  // of the mono ring, 4 + 1 + 2, and the 3 of the 8-bit one.
  QCOMPARE(int(r.GetBufferCount()), 4 + 2 + 2);
  // The files are expected to begin at frame 0. Nothing between the start and these two calls may
  // run the event loop, or the fast device's first blocks could be handled before there is an
  // output to take them.
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("0.wav"))));
  QVERIFY(r.OpenOutput(1, f.Path(QStringLiteral("1.wav"))));
  QVERIFY(f.PumpUntil([&] { return wavein::ScriptedCounts().bytesCaptured == s.limitBytes; }));
  // The count tells what the device has captured, not what the recorder has handled; this lets
  // delivered blocks be processed before the stop.
  QTest::qWait(50);
  r.StopRecording();
  QVERIFY(f.WaitReady());
  const QByteArray slot0 = ReadAll(f.Path(QStringLiteral("0.wav")));
  const QByteArray slot1 = ReadAll(f.Path(QStringLiteral("1.wav")));
  if (mode == 1) {
    const QByteArray both = WavHeader(2, 44100, 16, frames * 4) + Ramp16(frames, 2);
    // The header is compared on its own first because QCOMPARE prints the differing bytes, while
    // the QVERIFY on the whole file only says that it differs.
    QCOMPARE(slot0.left(46), both.left(46));
    QVERIFY(slot0 == both);
    QVERIFY(slot1 == both);
  } else {
    // Each file is mono with 2 bytes a frame, 4296 bytes of sound, half of what the device
    // captured.
    QVERIFY(slot0 == WavHeader(1, 44100, 16, frames * 2) + Ramp16(frames, 0));
    QVERIFY(slot1 == WavHeader(1, 44100, 16, frames * 2) + Ramp16(frames, 1));
  }
  QVERIFY(f.Texts().isEmpty());
}

void RecorderCoreTest::eightBitWavPadsAndReplacesTheFile() {
  RecorderFixture f;
  Script s;
  s.source = Source::Ramp;
  s.pace = Pace::AsFastAsTaken;
  s.limitBytes = 4097;  // an odd number of sample bytes
  f.UseScript(s);
  QFile old(f.Path(QStringLiteral("e.wav")));
  QVERIFY(old.open(QIODevice::WriteOnly));
  // Longer than the new file, which has 46 + 4097 + 1 = 4144 bytes, so old content left behind
  // would show after its end.
  old.write(QByteArray(20000, 'x'));
  old.close();
  CWaveRecorder& r = f.Make();
  QVERIFY(r.StartRecording(0, 11025, 8));
  QCOMPARE(int(r.GetBufferCount()), 1 + 1 + 1);
  // No MP3 of 8-bit sound.
  QVERIFY(!r.OpenOutput(1, f.Path(QStringLiteral("e.mp3"))));
  QCOMPARE(f.Texts(), QStringList{QStringLiteral("Cannot record 8 bits mp3")});
  QVERIFY(!QFile::exists(f.Path(QStringLiteral("e.mp3"))));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("e.wav"))));
  QVERIFY(f.PumpUntil([&] { return wavein::ScriptedCounts().bytesCaptured == s.limitBytes; }));
  QTest::qWait(50);
  r.StopRecording();
  QVERIFY(f.WaitReady());
  QByteArray expected = WavHeader(1, 11025, 8, 4097);
  // One byte a frame, wrapping every 256: frame 256 is 0 again.
  for (uint32_t n = 0; n < 4097; ++n) expected.append(char(n & 0xFF));
  // The pad byte after 4097 data bytes. The header above still says 4097.
  expected.append('\0');
  QCOMPARE(ReadAll(f.Path(QStringLiteral("e.wav"))).toHex(), expected.toHex());
}

void RecorderCoreTest::mp3NameIgnoresCaseAndIsCreatedLowerCased() {
  RecorderFixture f;
  f.UseScript(Sine());
  FakeLame fake(FAKE_LAME_ENC);
  CWaveRecorder& r = f.Make(QString::fromLatin1(FAKE_LAME_ENC));
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("Take.MP3"))));
  QVERIFY(r.OpenOutput(1, f.Path(QStringLiteral("Take"))));  // no extension: WAV
  QTest::qWait(150);
  r.StopRecording();
  QVERIFY(f.WaitReady());
  QVERIFY(QFile::exists(f.Path(QStringLiteral("take.mp3"))));
  // Tells the two names apart only on a case-sensitive file system.
  QVERIFY(!QFile::exists(f.Path(QStringLiteral("Take.MP3"))));
  QCOMPARE(QString::fromUtf8(fake.tagPath()), f.Path(QStringLiteral("take.mp3")));
  // The WAV output's name is lower-cased as well, so "Take" is found as "take".
  QCOMPARE(ReadAll(f.Path(QStringLiteral("take"))).left(4), QByteArray("RIFF"));
  QVERIFY(f.Texts().isEmpty());
}

// An empty message marks the row where the output is expected to open; the test takes the expected
// result of OpenOutput from it.
void RecorderCoreTest::encoderLibraryProblems_data() {
  QTest::addColumn<QString>("library");
  QTest::addColumn<QString>("message");
  QTest::newRow("missing") << QStringLiteral("/nonexistent/lame_enc.so")
                           << QStringLiteral("加载 lame_enc.DLL 失败，录音不能进行");
  QTest::newRow("no beEncodeChunk")
      << QStringLiteral(FAKE_LAME_ENC_NO_ENCODE) << QStringLiteral("Unable to get LAME interfaces");
  QTest::newRow("no beWriteInfoTag: the VBR header call instead")
      << QStringLiteral(FAKE_LAME_ENC_NO_TAG) << QString();
}

void RecorderCoreTest::encoderLibraryProblems() {
  QFETCH(QString, library);
  QFETCH(QString, message);
  RecorderFixture f;
  f.UseScript(Sine());
  std::unique_ptr<FakeLame> fake;
  if (message.isEmpty()) fake = std::make_unique<FakeLame>(FAKE_LAME_ENC_NO_TAG);
  CWaveRecorder& r = f.Make(library);
  QVERIFY(r.StartRecording(0, 44100, 16));
  QCOMPARE(bool(r.OpenOutput(0, f.Path(QStringLiteral("x.mp3")))), message.isEmpty());
  // The recording goes on without that output.
  QTest::qWait(150);
  QCOMPARE(r.GetStatus(), int(CWaveRecorder::StatusRecording));
  r.StopRecording();
  QVERIFY(f.WaitReady());
  if (!message.isEmpty()) {
    QCOMPARE(f.Texts(), QStringList{message});
    // A refused output leaves no empty file behind.
    QVERIFY(!QFile::exists(f.Path(QStringLiteral("x.mp3"))));
    return;
  }
  QVERIFY(f.Texts().isEmpty());
  QCOMPARE(fake->calls("beWriteVBRHeader"), 1);
  QCOMPARE(QString::fromUtf8(fake->tagPath()), f.Path(QStringLiteral("x.mp3")));
}

void RecorderCoreTest::failingEncodeNeverUsesTheStreamAgain() {
  RecorderFixture f;
  f.UseScript(Sine());
  FakeLame fake(FAKE_LAME_ENC);
  // With chunks of 1152 samples the third one is due after 3456 samples, about 78 ms, so the 600
  // ms below run far past the failure.
  fake.reset(3);  // the third chunk fails
  CWaveRecorder& r = f.Make(QString::fromLatin1(FAKE_LAME_ENC));
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("f.mp3"))));
  QVERIFY(r.OpenOutput(1, f.Path(QStringLiteral("f.wav"))));
  QTest::qWait(600);
  QCOMPARE(r.GetStatus(), int(CWaveRecorder::StatusRecording));
  r.StopRecording();
  QVERIFY(f.WaitReady());
  // One message only, although blocks keep arriving for the MP3 slot long after the failure.
  QCOMPARE(f.Texts(), QStringList{QStringLiteral("m_ForMp3_Proc_hEncodeChunk() failed (42)")});
  QCOMPARE(fake.calls("beEncodeChunk"), 3);
  QCOMPARE(fake.usedAfterFailure(), 0);
  // After a failed chunk the stream is neither flushed nor tagged, but it is still closed once so
  // that it is released.
  QCOMPARE(fake.calls("beDeinitStream"), 0);
  QCOMPARE(fake.calls("beWriteInfoTag"), 0);
  QCOMPARE(fake.calls("beCloseStream"), 1);
  // What was encoded before stays; the WAV output had everything.
  QCOMPARE(ReadAll(f.Path(QStringLiteral("f.mp3"))).size(), 2 * 1152);
  QCOMPARE(uint64_t(ReadAll(f.Path(QStringLiteral("f.wav"))).size()),
           46 + wavein::ScriptedCounts().bytesCaptured);
}

void RecorderCoreTest::restartAfterStopIsNotCutByTheOldGuard() {
  // Stop, then start again at once: the new recording runs on past the
  // moment the first stop's guard would have ended.
  RecorderFixture f;
  f.UseScript(Sine());
  CWaveRecorder& r = f.Make();
  RecorderLimits limits;
  limits.stopGuardMs = 200;
  r.SetLimits(limits);
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("1.wav"))));
  QTest::qWait(100);
  r.StopRecording();
  // The second start has to wait for this, as a start while stopping is refused.
  QVERIFY(f.WaitReady());
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("2.wav"))));
  QTest::qWait(3 * limits.stopGuardMs);
  QCOMPARE(r.GetStatus(), int(CWaveRecorder::StatusRecording));
  r.StopRecording();
  QVERIFY(f.WaitReady());
  // 600 ms at 88 200 bytes a second are 52 920 bytes, and half of that, 26 460, is required. A
  // recording cut by the old 200 ms guard could hold 17 640 at most, so it would fail here.
  QVERIFY(ReadAll(f.Path(QStringLiteral("2.wav"))).size() >
          88200 * 3 * limits.stopGuardMs / 1000 / 2);
  QVERIFY(f.Texts().isEmpty());
}

void RecorderCoreTest::messageBoxLoopDoesNotReenterTheRecorder() {
  // A message box runs an event loop of its own: blocks and timer ticks it
  // delivers while the recorder is inside a block (here a failed chunk,
  // then a failed stop of the device) are handled after, in order.
  RecorderFixture f;
  Script s = Sine();
  // The first close reports an error. The recorder must show it and still become ready.
  s.failures = {Failure{Call::Close, 1, 1, MMSYSERR_ERROR}};
  f.UseScript(s);
  FakeLame fake(FAKE_LAME_ENC);
  fake.reset(3);
  CWaveRecorder& r = f.Make(QString::fromLatin1(FAKE_LAME_ENC));
  SetMessageBoxHook([&](const MessageBoxCall& call) {
    f.m_boxes.push_back(call);
    // 400 ms are more than eight blocks, so the whole ring of seven can come back while the box is
    // open. The call is recorded before the wait, which keeps the list in the order the boxes
    // appeared.
    QTest::qWait(400);  // the box is up: events keep coming
    return IDOK;
  });
  QVERIFY(r.StartRecording(0, 44100, 16));
  QVERIFY(r.OpenOutput(0, f.Path(QStringLiteral("g.mp3"))));
  QVERIFY(r.OpenOutput(1, f.Path(QStringLiteral("g.wav"))));
  QVERIFY(f.PumpUntil([&] { return f.m_boxes.size() == 1; }));
  QTest::qWait(300);
  r.StopRecording();
  // A longer limit than usual, because the box for the failed close holds up the stop for another
  // 400 ms.
  QVERIFY(f.WaitReady(5000));
  QCOMPARE(f.Texts(), (QStringList{QStringLiteral("m_ForMp3_Proc_hEncodeChunk() failed (42)"),
                                   WaveInText(MMSYSERR_ERROR, "waveInClose() failed")}));
  QCOMPARE(fake.usedAfterFailure(), 0);
  // Blocks that arrived while a box was open are in the WAV file too: none was dropped to avoid
  // handling it inside another.
  QCOMPARE(uint64_t(ReadAll(f.Path(QStringLiteral("g.wav"))).size()),
           46 + wavein::ScriptedCounts().bytesCaptured);
  // Ready again: a new recording starts.
  SetMessageBoxHook([&](const MessageBoxCall& call) {
    // Without the wait, since nothing has to arrive during a box any more.
    f.m_boxes.push_back(call);
    return IDOK;
  });
  // No output is opened this time; the start and the stop alone show that the failed close left
  // nothing blocking.
  QVERIFY(r.StartRecording(0, 44100, 16));
  r.StopRecording();
  QVERIFY(f.WaitReady());
}

// The test class is defined in a .cpp, so the code moc generates for it has to be included after
// it.
QTEST_MAIN(RecorderCoreTest)
#include "recorder_core_test.moc"
