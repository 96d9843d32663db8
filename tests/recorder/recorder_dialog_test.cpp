// The recording buttons of the desktop dialog with the real recorder: the
// display over frame 1027, start and stop, the recording in box 1022, the
// encoder library's absence, and a recording that runs on without a gap
// while the dialog uploads to a slow server and waits on a stalled one.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QTest>

#include "deskcue/recorder/recorder_meter.h"
#include "tests/deskcue/desk_fixture.h"
#include "tests/recorder/recorder_fixture.h"
#include "tests/support/answering_peer.h"

namespace {

wavein::Script PacedSine(double hz = 1000) {
  wavein::Script s;
  s.source = wavein::Source::Sine;
  s.sineHz = hz;
  s.sineAmplitude = 0.6;
  s.pace = wavein::Pace::RealTime;
  return s;
}

// The dialog over its folder, recording from the scripted device.
TestDeskDlg& OpenDialog(DeskFixture& f, const QString& library) {
  TestDeskDlg& dlg = f.Open();
  dlg.SetEncoderLibrary(library);
  return dlg;
}

bool WaitReady(const CWaveRecorder& r, int ms = 3000) {
  return QTest::qWaitFor(
      [&] { return r.GetStatus() == CWaveRecorder::StatusReady && !r.IsDeviceOpen(); }, ms);
}

// Pictures for the documentation go where DESKCUE_SCREENSHOT_DIR says.
void SaveScreenshot(QWidget* w, const QString& name) {
  const QString folder = qEnvironmentVariable("DESKCUE_SCREENSHOT_DIR");
  const QString path =
      (folder.isEmpty() ? QCoreApplication::applicationDirPath() + "/pictures" : folder) + '/' +
      name;
  QDir().mkpath(QFileInfo(path).path());
  w->grab().save(path);
}

}  // namespace

class RecorderDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void buttonsRecordIntoTheProgramFolder();
  void withoutTheEncoderLibrary();
  void failedStartKeepsTheEarlierTake();
  void noGapWhileUploadingAndWaiting();
  void aMessageBoxHeldUpStopsNothing();
  void aDeviceFallenSilentSwapsTheButtonsBack();
};

void RecorderDialogTest::buttonsRecordIntoTheProgramFolder() {
  DeskFixture f;
  RecorderFixture::UseScript(PacedSine(440));
  TestDeskDlg& dlg = OpenDialog(f, QStringLiteral(LAME_ENC_PATH));
  // The display lies exactly over frame 1027.
  QWidget* display = dlg.Recorder().widget();
  QVERIFY(display);
  QCOMPARE(display->parentWidget(), dlg.dialog());
  QCOMPARE(display->geometry(), f.Control(1027)->geometry());
  QVERIFY(display->isVisible());
  // The level meter lies between the display and the buttons under it, as
  // wide as the display, inside the dialog and over no other control (the
  // group box around them holds it whole).
  CRecorderMeter* meter = dlg.Recorder().MeterWidget();
  QVERIFY(meter && meter->isVisible());
  QCOMPARE(meter->parentWidget(), dlg.dialog());
  const QRect place = meter->geometry();
  QCOMPARE(place.left(), display->geometry().left());
  QCOMPARE(place.width(), display->geometry().width());
  QVERIFY(place.top() > display->geometry().bottom());
  QVERIFY(place.bottom() < f.Control(1020)->geometry().top());
  QVERIFY(place.height() >= 8);
  QVERIFY(dlg.dialog()->rect().contains(place));
  for (QWidget* w : dlg.dialog()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w == meter || !w->isVisible() || w->geometry().contains(place)) continue;
    QVERIFY2(!w->geometry().intersects(place),
             qPrintable(w->objectName() + ' ' + w->metaObject()->className()));
  }

  // An older recording is replaced.
  const QString path = f.folder() + QStringLiteral("录音.mp3");
  QFile old(path);
  QVERIFY(old.open(QIODevice::WriteOnly));
  old.write(QByteArray(100000, 'x'));
  old.close();

  f.Click(1020);
  QVERIFY(!f.Control(1020)->isEnabled());
  QVERIFY(f.Control(1021)->isEnabled());
  QCOMPARE(dlg.Recorder().GetStatus(), int(CWaveRecorder::StatusRecording));
  QTest::qWait(1200);
  SaveScreenshot(dlg.dialog(), QStringLiteral("deskcue-recording.png"));
  // The sine's level (0.6 of full scale), no clip, a time under ten seconds.
  QVERIFY2(std::abs(meter->Peak() - 0.6) < 0.02, qPrintable(QString::number(meter->Peak())));
  QVERIFY(!meter->ClipLit());
  QVERIFY(meter->ElapsedText().startsWith(QStringLiteral("00:0")));
  f.Click(1021);
  QVERIFY(f.Control(1020)->isEnabled());
  QVERIFY(!f.Control(1021)->isEnabled());
  QCOMPARE(f.Control(1022)->property("text").toString(), path);
  QVERIFY(WaitReady(dlg.Recorder()));
  const QByteArray bytes = ReadAll(path);
  const std::vector<Mp3Frame> frames = ParseMp3(bytes);
  QVERIFY(frames.size() > 30);
  QVERIFY(HasInfoTag(bytes, frames[0]));
  const std::vector<int16_t> pcm = DecodeToPcm(path);
  QVERIFY(std::abs(SineFrequency(pcm, 44100) - 440) < 1);
  QVERIFY(f.m_boxes.empty());

  // Again: a new recording in place of the first.
  f.Click(1020);
  QTest::qWait(300);
  f.Click(1021);
  QVERIFY(WaitReady(dlg.Recorder()));
  QVERIFY(ReadAll(path).size() < bytes.size());
  QVERIFY(f.m_boxes.empty());
}

void RecorderDialogTest::withoutTheEncoderLibrary() {
  DeskFixture f;
  RecorderFixture::UseScript(PacedSine());
  TestDeskDlg& dlg = OpenDialog(f, QStringLiteral("/nonexistent/lame_enc.so"));
  f.Click(1020);
  QCOMPARE(f.m_boxes.size(), size_t(1));
  QCOMPARE(f.m_boxes[0].text, QStringLiteral("加载 lame_enc.DLL 失败，录音不能进行"));
  QVERIFY(!f.Control(1020)->isEnabled());
  QVERIFY(f.Control(1021)->isEnabled());
  QTest::qWait(200);
  f.Click(1021);
  QVERIFY(f.Control(1020)->isEnabled());
  // No file was made, so none is offered for upload.
  QCOMPARE(f.Control(1022)->property("text").toString(), QString());
  QVERIFY(WaitReady(dlg.Recorder()));
  QVERIFY(!QFile::exists(f.folder() + QStringLiteral("录音.mp3")));
  QCOMPARE(f.m_boxes.size(), size_t(1));
}

void RecorderDialogTest::failedStartKeepsTheEarlierTake() {
  // No capture device: 开始录音 says why and opens no file, so the earlier
  // take stays on disk, and 停止录音 leaves box 1022 as the user had it.
  DeskFixture f;
  wavein::Script s = PacedSine();
  s.failures = {wavein::Failure{wavein::Call::Open, 1, 1, MMSYSERR_NODRIVER}};
  RecorderFixture::UseScript(s);
  OpenDialog(f, QStringLiteral(LAME_ENC_PATH));
  const QString take = f.folder() + QStringLiteral("录音.mp3");
  QFile old(take);
  QVERIFY(old.open(QIODevice::WriteOnly));
  old.write(QByteArray(3000, 'x'));
  old.close();
  const QString chosen = f.folder() + QStringLiteral("song.mp3");
  f.SetEditText(1022, chosen);
  f.Click(1020);
  QCOMPARE(f.m_boxes.size(), size_t(1));
  QVERIFY(f.m_boxes[0].text.contains(QStringLiteral("waveInOpen()")));
  QVERIFY(!f.Control(1020)->isEnabled());
  f.Click(1021);
  QVERIFY(f.Control(1020)->isEnabled());
  QCOMPARE(f.Control(1022)->property("text").toString(), chosen);
  QCOMPARE(ReadAll(take), QByteArray(3000, 'x'));
  QCOMPARE(f.m_boxes.size(), size_t(1));
}

void RecorderDialogTest::noGapWhileUploadingAndWaiting() {
  // A paced sine recorded while the dialog uploads 64 MiB to a server that
  // takes about 5 s to read it, then waits 8 s for a status reply: the
  // device never runs out of buffers, and the file is the whole capture
  // with the sine's phase running on.
  DeskFixture f;
  RecorderFixture::UseScript(PacedSine());
  TestDeskDlg& dlg = OpenDialog(f, QStringLiteral(LAME_ENC_PATH));
  AnsweringPeer peer;
  QVERIFY(peer.port() > 0);
  f.ConnectTo(peer);
  QVERIFY(f.ShowsConnected());

  const QString upload = f.folder() + QStringLiteral("big.bin");
  {
    QFile file(upload);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(64 << 20));
  }
  AnsweringPeer::Script script;
  script.uploadBytesPerSecond = (64 << 20) / 5;
  peer.SetScript(script);

  f.Click(1020);
  QTest::qWait(300);
  QElapsedTimer clock;
  clock.start();
  f.SetEditText(1022, upload);
  f.Click(1025);  // 上传并播放: returns when the upload has ended
  QTRY_VERIFY_WITH_TIMEOUT(peer.UploadedBytes() == uint64_t(64 << 20), 20000);
  const qint64 uploadMs = clock.elapsed();
  script.replyDelayMs = 8000;
  peer.SetScript(script);
  clock.restart();
  f.Click(1033);  // 刷新: waits 8 s on the reply
  QTRY_VERIFY_WITH_TIMEOUT(peer.MessageCount('G') >= 2 && clock.elapsed() >= 8000, 20000);
  const qint64 statusMs = clock.elapsed();
  QTest::qWait(300);
  f.Click(1021);
  const uint64_t captured = wavein::ScriptedCounts().bytesCaptured;
  QVERIFY(WaitReady(dlg.Recorder()));
  qInfo("upload %lld ms, status %lld ms, captured %.2f s", uploadMs, statusMs,
        double(captured) / 88200);
  QVERIFY2(uploadMs >= 4000, "the server read the upload too fast to test anything");

  QCOMPARE(wavein::ScriptedCounts().framesDropped, uint64_t(0));
  const QString path = f.folder() + QStringLiteral("录音.mp3");
  const std::vector<int16_t> pcm = DecodeToPcm(path);
  QVERIFY2(std::abs(qint64(pcm.size()) - qint64(captured / 2)) <= 2048,
           qPrintable(QStringLiteral("decoded %1, captured %2").arg(pcm.size()).arg(captured / 2)));
  QVERIFY(std::abs(SineFrequency(pcm, 44100) - 1000) < 2);
  const double worst = WorstPeriodError(pcm);
  QVERIFY2(worst < 1.0, qPrintable(QString::number(worst)));
  QVERIFY(f.m_boxes.empty());
}

void RecorderDialogTest::aMessageBoxHeldUpStopsNothing() {
  // The recording's disk fills and "Output file write error" stays up for
  // 2.5 s while the device keeps delivering: the recording goes on, its time
  // with it, no sample is dropped, the buttons still say it runs, and the
  // silent-device bound (0.5 s here), which counts the device's delivery,
  // says nothing.
  DeskFixture f;
  RecorderFixture::UseScript(PacedSine());
  TestDeskDlg& dlg = OpenDialog(f, QStringLiteral(FAKE_LAME_ENC));
  RecorderLimits limits;
  limits.silentDeviceMs = 500;
  dlg.SetRecorderLimits(limits);
  auto disk = std::make_shared<TestDisk>();
  disk->room = 4096;
  dlg.SetRecordingFileMaker(FilesOn(disk));
  qint64 secondsBefore = -1, secondsAfter = -1;
  SetMessageBoxHook([&](const MessageBoxCall& call) {
    f.m_boxes.push_back(call);
    if (call.text == QLatin1String("Output file write error") && secondsAfter < 0) {
      secondsBefore = dlg.Recorder().GetElapsedSeconds();
      QTest::qWait(2500);  // the user reads it
      secondsAfter = dlg.Recorder().GetElapsedSeconds();
    }
    return IDOK;
  });
  f.Click(1020);
  QVERIFY(QTest::qWaitFor([&] { return secondsAfter >= 0; }, 10000));
  QTest::qWait(800);  // longer than the bound
  QCOMPARE(f.m_boxes.size(), size_t(1));
  QCOMPARE(f.m_boxes[0].text, QStringLiteral("Output file write error"));
  QVERIFY2(secondsAfter - secondsBefore >= 2,
           qPrintable(QStringLiteral("%1 -> %2 s").arg(secondsBefore).arg(secondsAfter)));
  QCOMPARE(dlg.Recorder().GetStatus(), int(CWaveRecorder::StatusRecording));
  QVERIFY(f.Control(1021)->isEnabled());
  QVERIFY(!f.Control(1020)->isEnabled());
  QCOMPARE(wavein::ScriptedCounts().framesDropped, uint64_t(0));
  f.Click(1021);
  QVERIFY(WaitReady(dlg.Recorder()));
  QCOMPARE(f.m_boxes.size(), size_t(1));
}

void RecorderDialogTest::aDeviceFallenSilentSwapsTheButtonsBack() {
  // A device that stops delivering ends the recording: the buttons and box
  // 1022 are as after 停止录音 by the time the user is told why.
  DeskFixture f;
  wavein::Script s = PacedSine();
  s.limitBytes = 6 * 4096;
  RecorderFixture::UseScript(s);
  TestDeskDlg& dlg = OpenDialog(f, QStringLiteral(FAKE_LAME_ENC));
  RecorderLimits limits;
  limits.silentDeviceMs = 300;
  dlg.SetRecorderLimits(limits);
  bool stopEnabledAtTheBox = true;
  SetMessageBoxHook([&](const MessageBoxCall& call) {
    f.m_boxes.push_back(call);
    stopEnabledAtTheBox = f.Control(1021)->isEnabled();
    return IDOK;
  });
  f.Click(1020);
  QVERIFY(QTest::qWaitFor([&] { return !f.m_boxes.empty(); }, 5000));
  QCOMPARE(f.m_boxes[0].text, QStringLiteral("录音设备已有 0.3 秒没有送来声音，录音已停止。"));
  QVERIFY(!stopEnabledAtTheBox);
  QVERIFY(f.Control(1020)->isEnabled());
  QVERIFY(!f.Control(1021)->isEnabled());
  QVERIFY(WaitReady(dlg.Recorder()));
  const QString take = f.Control(1022)->property("text").toString();
  QVERIFY2(take.endsWith(QStringLiteral("/录音.mp3")), qPrintable(take));
  QVERIFY(QFileInfo(take).size() > 0);
  QCOMPARE(f.m_boxes.size(), size_t(1));
  // 开始录音 starts the next take as usual.
  f.Click(1020);
  QVERIFY(f.Control(1021)->isEnabled());
}

QTEST_MAIN(RecorderDialogTest)
#include "recorder_dialog_test.moc"
