// The file group: 浏览, 本地试听 and 上传并播放 against a scripted peer,
// with the progress bar watched while the content goes out.
#include <qpa/qwindowsysteminterface.h>
#include <sys/stat.h>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "commands/status_lines.h"
#include "deskcue/resource.h"
#include "tests/deskcue/desk_fixture.h"

using namespace status_lines;

namespace {

std::string Content(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return bytes;
}

QString WriteFile(const QString& path, const std::string& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write test file");
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  return path;
}

std::string Header(const std::string& cp936Name) {
  return "UPF" + Le32(static_cast<int64_t>(cp936Name.size()) + 1) + cp936Name +
         std::string(1, '\0');
}

// Records what the progress bar went through: shown/hidden, positions and
// whether it was shown when a position was set.
class BarWatch : public QObject {
 public:
  explicit BarWatch(QProgressBar* bar) : m_bar(bar) {
    bar->installEventFilter(this);
    connect(bar, &QProgressBar::valueChanged, this, [this](int value) {
      positions << value;
      shownAtEveryPosition = shownAtEveryPosition && !m_bar->isHidden();
      const QCursor* cursor = QApplication::overrideCursor();
      busyAtEveryPosition = busyAtEveryPosition && cursor && cursor->shape() == Qt::WaitCursor;
    });
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_bar && event->type() == QEvent::ShowToParent) events << "show";
    if (watched == m_bar && event->type() == QEvent::HideToParent) events << "hide";
    return false;
  }
  QList<int> positions;
  QStringList events;
  bool shownAtEveryPosition = true;
  bool busyAtEveryPosition = true;  // the busy cursor is up while the content goes out

 private:
  QProgressBar* m_bar;
};
// A close request as the window system makes it: Esc, or the close box.
void QueueCloseRequest(CDeskRemoteDlg& dlg, bool escape) {
  QWindow* window = dlg.dialog()->windowHandle();
  if (!escape) {
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(window);
    return;
  }
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window, type, Qt::Key_Escape, Qt::NoModifier);
}
}  // namespace

class DeskUploadTest : public QObject {
  Q_OBJECT

 private slots:
  void refusedBeforeSending_data();
  void refusedBeforeSending();
  void sizes_data();
  void sizes();
  void positionKeptBetweenUploads();
  void refusedOrOtherReplyByServer_data();
  void refusedOrOtherReplyByServer();
  void chineseNameGoesOutInCodePage936();
  void nameOutsideCodePageSendsNothing();
  void serverDropsMidUpload();
  void closeRequestDuringUpload_data();
  void closeRequestDuringUpload();
  void progressFollowsTheServer();
  void fileBeingRecordedIsNotSent_data();
  void fileBeingRecordedIsNotSent();
  void fileOf4GiBIsRefused();
  void browse();
  void browseKeepsWhatWasTyped();
  void browseKeepsTypedAddress();
  void filterList();
  void preview();
  void previewOfWhatCannotBePlayedSaysSo_data();
  void previewOfWhatCannotBePlayedSaysSo();
};

void DeskUploadTest::refusedBeforeSending_data() {
  QTest::addColumn<QString>("name");  // relative names are in the program folder
  QTest::addColumn<bool>("connect");
  QTest::addColumn<QString>("line");
  QTest::newRow("empty name, not connected") << "" << false << L(kFileNameEmpty);
  QTest::newRow("empty name, connected") << "" << true << L(kFileNameEmpty);
  QTest::newRow("not connected") << "song.mp3" << false << L(kNotConnected);
  QTest::newRow("missing file") << "missing.mp3" << true << L(kFileOpenFailed);
  QTest::newRow("a folder") << "." << true << L(kFileOpenFailed);
  // Only a regular file: a device or a pipe (whose open would wait for a
  // writer) is refused at once.
  QTest::newRow("a device") << "/dev/zero" << true << L(kFileOpenFailed);
  QTest::newRow("a named pipe") << "pipe.mp3" << true << L(kFileOpenFailed);
}

void DeskUploadTest::refusedBeforeSending() {
  QFETCH(QString, name);
  QFETCH(bool, connect);
  QFETCH(QString, line);
  AnsweringPeer peer;
  DeskFixture f;
  WriteFile(f.folder() + "song.mp3", Content(10));
  QCOMPARE(mkfifo(QFile::encodeName(f.folder() + "pipe.mp3").constData(), 0600), 0);
  f.Open();
  if (connect) {
    QVERIFY(f.ConnectedTo(peer));
  }
  f.SetEditText(IDC_FILE_NAME, name);
  f.Click(IDC_UPLOAD_AND_PLAY);
  QCOMPARE(f.TopLine(), line);
  QTest::qWait(50);
  QCOMPARE(peer.MessageCount(), size_t{connect ? 2u : 0u});
  QVERIFY(f.Control(IDC_UPLOAD_PROGRESS)->isHidden());
}

void DeskUploadTest::sizes_data() {
  QTest::addColumn<int>("size");
  QTest::addColumn<QList<int>>("positions");
  QTest::newRow("10,000 bytes") << 10000 << QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90};
  QTest::newRow("2,500 bytes") << 2500 << QList<int>{40, 80};
  QTest::newRow("1,000 bytes") << 1000 << QList<int>{};
  QTest::newRow("800 bytes") << 800 << QList<int>{};
  QTest::newRow("0 bytes") << 0 << QList<int>{};
  QTest::newRow("3,001 bytes") << 3001 << QList<int>{33, 66, 99};
}

void DeskUploadTest::sizes() {
  QFETCH(int, size);
  QFETCH(QList<int>, positions);
  AnsweringPeer peer;
  DeskFixture f;
  const std::string content = Content(static_cast<size_t>(size));
  const QString path = WriteFile(f.folder() + "track.wav", content);
  f.Open();
  BarWatch watch(f.ControlAs<QProgressBar>(IDC_UPLOAD_PROGRESS));
  QVERIFY(f.ConnectedTo(peer));
  f.SetEditText(IDC_FILE_NAME, path);
  f.Click(IDC_UPLOAD_AND_PLAY);
  QVERIFY(peer.WaitForMessages(4));
  const std::vector<std::string> messages = peer.Messages();
  QCOMPARE(Escape(messages[2]), Escape(Header("track.wav")));
  QCOMPARE(messages[3].size(), content.size() + 4);
  QVERIFY(messages[3] == Le32(size) + content);
  QCOMPARE(f.TopLine(), L(kUploadDone));
  QCOMPARE(watch.positions, positions);
  QVERIFY(watch.shownAtEveryPosition);
  QVERIFY(watch.busyAtEveryPosition);
  QVERIFY(!QApplication::overrideCursor());
  QCOMPARE(watch.events, (QStringList{"show", "hide"}));
  QVERIFY(f.Control(IDC_UPLOAD_PROGRESS)->isHidden());
  QVERIFY(f.ShowsConnected());
}

void DeskUploadTest::positionKeptBetweenUploads() {
  AnsweringPeer peer;
  DeskFixture f;
  const QString big = WriteFile(f.folder() + "big.mp3", Content(5000));
  const QString small = WriteFile(f.folder() + "small.mp3", Content(500));
  f.Open();
  f.ConnectTo(peer);
  f.SetEditText(IDC_FILE_NAME, big);
  f.Click(IDC_UPLOAD_AND_PLAY);
  QCOMPARE(f.ControlAs<QProgressBar>(IDC_UPLOAD_PROGRESS)->value(), 80);
  f.SetEditText(IDC_FILE_NAME, small);
  f.Click(IDC_UPLOAD_AND_PLAY);
  QCOMPARE(f.ControlAs<QProgressBar>(IDC_UPLOAD_PROGRESS)->value(), 80);
  QCOMPARE(f.StatusLines().mid(0, 2), (QStringList{L(kUploadDone), L(kUploadDone)}));
}

void DeskUploadTest::refusedOrOtherReplyByServer_data() {
  QTest::addColumn<char>("reply");
  QTest::addColumn<QString>("line");
  QTest::newRow("E") << 'E' << L(kUploadRefused);
  QTest::newRow("other byte") << 'X' << QString();
}

void DeskUploadTest::refusedOrOtherReplyByServer() {
  QFETCH(char, reply);
  QFETCH(QString, line);
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.uploadReply = reply;
  peer.SetScript(script);
  DeskFixture f;
  const QString path = WriteFile(f.folder() + "a.mp3", Content(3000));
  f.Open();
  BarWatch watch(f.ControlAs<QProgressBar>(IDC_UPLOAD_PROGRESS));
  f.ConnectTo(peer);
  f.SetEditText(IDC_FILE_NAME, path);
  f.Click(IDC_UPLOAD_AND_PLAY);
  // The server answers after the header: only header and name went out.
  QVERIFY(peer.WaitForMessages(3));
  QTest::qWait(50);
  QCOMPARE(peer.MessageCount(), size_t{3});
  QCOMPARE(Escape(peer.Messages()[2]), Escape(Header("a.mp3")));
  QCOMPARE(f.TopLine(), line.isEmpty() ? L(kConnected) : line);
  QVERIFY(watch.events.isEmpty());
  QVERIFY(f.ShowsConnected());
}

void DeskUploadTest::chineseNameGoesOutInCodePage936() {
  AnsweringPeer peer;
  DeskFixture f;
  WriteFile(f.folder() + QStringLiteral("录音.mp3"), Content(1200));
  f.Open();
  f.ConnectTo(peer);
  // A relative name is taken from the program folder, the current directory.
  f.SetEditText(IDC_FILE_NAME, QStringLiteral("录音.mp3"));
  f.Click(IDC_UPLOAD_AND_PLAY);
  QVERIFY(peer.WaitForMessages(4));
  QCOMPARE(Escape(peer.Messages()[2]),
           Escape("UPF" + Le32(9) + "\xC2\xBC\xD2\xF4.mp3" + std::string(1, '\0')));
  QCOMPARE(f.TopLine(), L(kUploadDone));
}

void DeskUploadTest::nameOutsideCodePageSendsNothing() {
  AnsweringPeer peer;
  DeskFixture f;
  const QString path = WriteFile(f.folder() + QStringLiteral("bell\U0001F514.mp3"), Content(10));
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  f.SetEditText(IDC_FILE_NAME, path);
  f.Click(IDC_UPLOAD_AND_PLAY);
  QCOMPARE(f.TopLine(), L(status_lines::kFileNameNotEncodable));
  QTest::qWait(50);
  QCOMPARE(peer.MessageCount(), size_t{2});
}

void DeskUploadTest::serverDropsMidUpload() {
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.closeAfterContentBytes = 2000;
  peer.SetScript(script);
  DeskFixture f;
  const QString path = WriteFile(f.folder() + "long.mp3", Content(16 * 1024 * 1024));
  f.Open();
  f.dlg().SetLinkLimits({.replyMs = 3000});
  f.Click(IDC_AUTO_REFRESH);  // auto refresh on
  f.ConnectTo(peer);
  f.SetEditText(IDC_FILE_NAME, path);
  f.Click(IDC_UPLOAD_AND_PLAY);
  QCOMPARE(f.TopLine(), QStringLiteral("错误:服务端连接已断开!"));
  QVERIFY(!f.StatusLines().contains(L(kUploadDone)));
  QVERIFY(!f.ShowsConnected());
  QVERIFY(!f.dlg().IsTimerRunning(1));
  QVERIFY(f.Control(IDC_UPLOAD_PROGRESS)->isHidden());
}

void DeskUploadTest::closeRequestDuringUpload_data() {
  QTest::addColumn<bool>("escape");             // Esc, or the close box
  QTest::addColumn<quint64>("bytesPerSecond");  // how fast the server reads
  QTest::addColumn<bool>("abandon");            // the answer to the question
  QTest::newRow("Esc, abandoned") << true << quint64(1000000) << true;
  QTest::newRow("close box, abandoned") << false << quint64(1000000) << true;
  QTest::newRow("Esc, going on") << true << quint64(4000000) << false;
  // A server that has stopped reading: the abandon does not wait for room.
  QTest::newRow("stalled reader, abandoned") << true << quint64(1) << true;
}

// A close request while the content goes out asks whether to abandon the
// upload. Abandoned, the connection ends at once without "QQQ", the line
// says so and the program ends; kept, the upload goes on to its end.
void DeskUploadTest::closeRequestDuringUpload() {
  QFETCH(bool, escape);
  QFETCH(quint64, bytesPerSecond);
  QFETCH(bool, abandon);
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.uploadBytesPerSecond = bytesPerSecond;
  peer.SetScript(script);
  DeskFixture f;
  const size_t size = 4 * 1024 * 1024;
  const QString path = WriteFile(f.folder() + "long.mp3", Content(size));
  int asked = 0;
  SetMessageBoxHook([&](const MessageBoxCall&) {
    ++asked;
    return abandon ? IDYES : IDNO;
  });
  f.Open();
  QVERIFY(QTest::qWaitForWindowExposed(f.dlg().dialog()));
  QVERIFY(f.ConnectedTo(peer));
  f.SetEditText(IDC_FILE_NAME, path);
  QTimer::singleShot(400, f.dlg().dialog(), [&] { QueueCloseRequest(f.dlg(), escape); });
  QElapsedTimer clock;
  clock.start();
  f.Click(IDC_UPLOAD_AND_PLAY);
  const qint64 took = clock.elapsed();
  QCOMPARE(asked, 1);
  if (abandon) {
    QVERIFY2(took < 3000, qPrintable(QString::number(took)));
    QCOMPARE(f.TopLine(), L(kUploadAbandoned));
    QVERIFY(f.Ended());
    QVERIFY(!f.ShowsConnected());
    // A server still reading finds the connection ended (one that stalled
    // finds out when it reads again).
    if (bytesPerSecond > 1) QVERIFY(peer.WaitForClosed(1));
    QVERIFY(peer.UploadedBytes() < size);
    QVERIFY(!peer.Log().contains("QQQ"));
  } else {
    QCOMPARE(f.TopLine(), L(kUploadDone));
    QVERIFY(!f.Ended());
    QTRY_COMPARE(peer.UploadedBytes(), quint64(size));
    QVERIFY(f.ShowsConnected());
  }
}

// The bar follows what the server takes, a percent at a time, instead of
// jumping ahead by what the system has buffered.
void DeskUploadTest::progressFollowsTheServer() {
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.uploadBytesPerSecond = 4000000;
  peer.SetScript(script);
  DeskFixture f;
  const size_t size = 8 * 1000 * 1000;
  const QString path = WriteFile(f.folder() + "long.mp3", Content(size));
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  f.SetEditText(IDC_FILE_NAME, path);
  QList<int> positions;
  QList<quint64> taken;  // what the server had read when each position was set
  connect(f.ControlAs<QProgressBar>(IDC_UPLOAD_PROGRESS), &QProgressBar::valueChanged, this,
          [&](int value) {
            positions << value;
            taken << peer.UploadedBytes();
          });
  f.Click(IDC_UPLOAD_AND_PLAY);
  QCOMPARE(f.TopLine(), L(kUploadDone));
  QVERIFY(positions.size() >= 90);
  // Each position is at most a few percent ahead of what the server has read.
  for (int i = 0; i < positions.size(); ++i) {
    const double read = 100.0 * double(taken[i]) / double(size);
    QVERIFY2(positions[i] - read <= 8.0,
             qPrintable(QStringLiteral("%1% shown, %2% read").arg(positions[i]).arg(read)));
  }
}

void DeskUploadTest::fileBeingRecordedIsNotSent_data() {
  QTest::addColumn<QString>("name");  // relative names are in the program folder
  QTest::newRow("as 停止录音 puts it") << QStringLiteral("%1录音.mp3");
  QTest::newRow("relative") << QStringLiteral("录音.mp3");
  QTest::newRow("through a dot folder") << QStringLiteral("%1./录音.mp3");
}

// The take being recorded is refused with a line until 停止录音 has
// finished it; then it goes out whole.
void DeskUploadTest::fileBeingRecordedIsNotSent() {
  QFETCH(QString, name);
  AnsweringPeer peer;
  DeskFixture f;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  f.Click(IDC_START_RECORDING);
  QCOMPARE(f.dlg().Recorder().GetStatus(), int(CWaveRecorder::StatusRecording));
  QTRY_VERIFY(QFileInfo(f.folder() + QStringLiteral("录音.mp3")).size() > 0);
  f.SetEditText(IDC_FILE_NAME, name.contains("%1") ? name.arg(f.folder()) : name);
  f.Click(IDC_UPLOAD_AND_PLAY);
  QCOMPARE(f.TopLine(), L(kUploadWhileRecording));
  QTest::qWait(50);
  QCOMPARE(peer.MessageCount(), size_t{2});

  // Another file goes out while recording.
  WriteFile(f.folder() + "song.mp3", Content(10));
  f.SetEditText(IDC_FILE_NAME, QStringLiteral("song.mp3"));
  f.Click(IDC_UPLOAD_AND_PLAY);
  QCOMPARE(f.TopLine(), L(kUploadDone));

  f.Click(IDC_STOP_RECORDING);
  QTRY_COMPARE(f.dlg().Recorder().GetStatus(), int(CWaveRecorder::StatusReady));
  f.Click(IDC_UPLOAD_AND_PLAY);  // 停止录音 put the take into the box
  QCOMPARE(f.TopLine(), L(kUploadDone));
  QVERIFY(peer.WaitForMessages(6));
  const std::string content = peer.Messages()[5];
  QCOMPARE(static_cast<qint64>(content.size()) - 4,
           QFileInfo(f.folder() + QStringLiteral("录音.mp3")).size());
}

void DeskUploadTest::fileOf4GiBIsRefused() {
  // The length field is 32 bits: a file of 4 GiB (sparse here) sends nothing.
  AnsweringPeer peer;
  DeskFixture f;
  QFile file(f.folder() + "huge.wav");
  QVERIFY(file.open(QIODevice::WriteOnly));
  if (!file.resize(qint64(1) << 32)) QSKIP("no sparse file of 4 GiB here");
  file.close();
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  f.SetEditText(IDC_FILE_NAME, file.fileName());
  f.Click(IDC_UPLOAD_AND_PLAY);
  QCOMPARE(f.TopLine(), L(kUploadTooLarge));
  QTest::qWait(50);
  QCOMPARE(peer.MessageCount(), size_t{2});
  QVERIFY(f.ShowsConnected());
}

void DeskUploadTest::browse() {
  DeskFixture f;
  f.Open();
  QString chosen = QStringLiteral("/music/国歌.mp3");
  int calls = 0;
  f.dlg().SetChooseFile([&](QWidget* parent) {
    ++calls;
    [&] { QCOMPARE(parent, static_cast<QWidget*>(f.dlg().dialog())); }();
    QDir::setCurrent(QDir::tempPath());  // a file dialog may move about
    return chosen;
  });
  f.Click(IDC_BROWSE);
  QCOMPARE(calls, 1);
  QCOMPARE(f.ControlAs<QWidget>(IDC_FILE_NAME)->property("text").toString(), chosen);
  QCOMPARE(QDir::currentPath() + "/", QDir(f.folder()).canonicalPath() + "/");

  // Cancelled: the box keeps its name, the program folder is current again.
  chosen.clear();
  f.Click(IDC_BROWSE);
  QCOMPARE(calls, 2);
  QCOMPARE(f.ControlAs<QWidget>(IDC_FILE_NAME)->property("text").toString(),
           QStringLiteral("/music/国歌.mp3"));
  QCOMPARE(QDir::currentPath() + "/", QDir(f.folder()).canonicalPath() + "/");
}

void DeskUploadTest::browseKeepsWhatWasTyped() {
  DeskFixture f;
  f.Open();
  f.dlg().SetChooseFile([](QWidget*) { return QStringLiteral("/music/a.mp3"); });
  f.SetEditText(IDC_SPEECH_TEXT, QStringLiteral("下午三点开会"));
  f.Click(IDC_BROWSE);
  f.Click(IDC_SPEAK_LOCAL);
  QCOMPARE(f.dlg().GetDlgItemText(IDC_SPEECH_TEXT), QStringLiteral("下午三点开会"));
}

// 浏览 shows the members again: a server address typed into the box stays
// as typed, also when a longer listed address begins with it.
void DeskUploadTest::browseKeepsTypedAddress() {
  DeskFixture f;
  f.WriteIni(QStringLiteral("服务器地址=192.168.1.10\n服务器地址=192.168.1.1\n"));
  f.Open();
  f.dlg().SetChooseFile([](QWidget*) { return QStringLiteral("/music/a.mp3"); });
  for (const QString& typed : {QStringLiteral("192.168.1.1"), QStringLiteral("192.168.1")}) {
    f.SetEditText(IDC_SERVER_COMBO, typed);
    f.Click(IDC_BROWSE);
    QCOMPARE(f.ControlAs<QComboBox>(IDC_SERVER_COMBO)->currentText(), typed);
  }
}

void DeskUploadTest::filterList() {
  const QStringList filters = MusicFileFilters();
  QCOMPARE(filters.size(), 9);
  QVERIFY(filters[0].startsWith(QStringLiteral("所有音乐格式 (*.MOD *.S3M")));
  QVERIFY(filters[0].contains("*.mp3") && filters[0].contains("*.MP3") &&
          filters[0].contains("*.oxm"));
  QCOMPARE(filters[1], QStringLiteral("波形文件WAV (*.WAV) (*.WAV *.wav)"));
  QCOMPARE(filters[7],
           QStringLiteral("MIDI音频格式(*.MID,*.RMI,*.SGT) (*.MID *.RMI *.SGT *.mid *.rmi *.sgt)"));
  QCOMPARE(filters[8], QStringLiteral("所有文件 (*.*) (*)"));
}

void DeskUploadTest::preview() {
  DeskFixture f;
  f.Open();
  QList<QUrl> opened;
  f.dlg().SetOpenDocument([&](const QUrl& url) { opened << url; });
  f.Click(IDC_PREVIEW_FILE);  // empty name: nothing
  QVERIFY(opened.isEmpty());
  QVERIFY(f.m_boxes.empty());
  QFile take(f.folder() + QStringLiteral("录音.mp3"));
  QVERIFY(take.open(QIODevice::WriteOnly));
  take.close();
  f.SetEditText(IDC_FILE_NAME, QStringLiteral("录音.mp3"));
  f.Click(IDC_PREVIEW_FILE);
  QCOMPARE(opened.size(), 1);
  QCOMPARE(opened[0],
           QUrl::fromLocalFile(QDir(f.folder()).canonicalPath() + QStringLiteral("/录音.mp3")));
  QVERIFY(f.StatusLines().isEmpty());
}

// A name that is no file, or a folder or pipe, is not handed to the desktop
// (which would fail out of sight, or open a file manager): a box says why;
// the status list and box 1022 stay as they were.
void DeskUploadTest::previewOfWhatCannotBePlayedSaysSo_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("message");
  QTest::newRow("missing") << "missing" << QStringLiteral("找不到文件");
  QTest::newRow("folder") << "folder" << QStringLiteral("不是普通文件");
  QTest::newRow("FIFO") << "fifo" << QStringLiteral("不是普通文件");
  QTest::newRow("file") << "file" << QString();
}

void DeskUploadTest::previewOfWhatCannotBePlayedSaysSo() {
  QFETCH(QString, kind);
  QFETCH(QString, message);
  DeskFixture f;
  f.Open();
  const QString path = QDir(f.folder()).absoluteFilePath(QStringLiteral("试听.mp3"));
  if (kind == "folder") QVERIFY(QDir().mkpath(path));
  if (kind == "fifo") QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  if (kind == "file") {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("ID3");
  }
  QList<QUrl> opened;
  f.dlg().SetOpenDocument([&](const QUrl& url) { opened << url; });
  f.SetEditText(IDC_FILE_NAME, path);
  f.Click(IDC_PREVIEW_FILE);
  if (message.isEmpty()) {
    QCOMPARE(opened.size(), 1);
    QVERIFY(f.m_boxes.empty());
  } else {
    QVERIFY(opened.isEmpty());
    QCOMPARE(f.m_boxes.size(), size_t{1});
    QVERIFY2(f.m_boxes[0].text.contains(message), qPrintable(f.m_boxes[0].text));
    QVERIFY2(f.m_boxes[0].text.contains(path), qPrintable(f.m_boxes[0].text));
  }
  QVERIFY(f.StatusLines().isEmpty());
  QCOMPARE(f.dlg().GetDlgItemText(IDC_FILE_NAME), path);
}

QTEST_MAIN(DeskUploadTest)
#include "deskcue_upload_test.moc"
