// The dialog against the stand-in server: what the server received and did
// for each button, from connecting to closing.
#include <QAbstractItemView>
#include <QFile>
#include <QTest>

#include "commands/status_lines.h"
#include "deskcue/resource.h"
#include "sim/bell_server.h"
#include "tests/deskcue/desk_fixture.h"

using namespace std::chrono_literals;

// Plays one user session through the dialog against a CBellServer running in the test, checking
// after each step what the dialog shows or what the server recorded. The steps build on each
// other: the connection, the song list and the selection carry over, so their order matters.
// Effects on the server are awaited with WaitFor, up to 5 s, because a click can return before the
// server has acted.
class DeskBellsimTest : public QObject {
  Q_OBJECT

 private slots:
  void session();
};

void DeskBellsimTest::session() {
  bellsim::Options options;
  options.songs = {"国歌", "广播操", "眼保健操"};
  options.current = 1;
  bellsim::CBellServer server(options);
  std::string error;
  QVERIFY2(server.Start(&error), error.c_str());

  DeskFixture f;
  // The port is known once the server has started, and the settings must be on disk before Open
  // creates the dialog.
  f.WriteIni(QStringLiteral("服务器地址=127.0.0.1\n端口=%1\n常用曲目=上课铃\n常用曲目=下课铃\n")
                 .arg(server.Port()));
  const QByteArray content(2500, 'x');
  {
    // The inner block closes the file, so all 2500 bytes are on disk before the upload reads them.
    QFile file(f.folder() + QStringLiteral("录音.mp3"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
  }
  f.Open();

  // Connect: the song list and its current entry.
  f.Click(IDC_CONNECT);
  QCOMPARE(f.SongList(), (QStringList{"国歌", "广播操", "眼保健操"}));
  QCOMPARE(f.SongSelection(), 1);
  QCOMPARE(f.StatusLines(), (QStringList{QString::fromUtf8(status_lines::kDoubleClickHint),
                                         QString::fromUtf8(status_lines::kConnected)}));

  // Rainy-day schedule, the second common track, volume up.
  f.SelectCombo(IDC_SCHEDULE_COMBO, 1);
  f.Click(IDC_SWITCH_SCHEDULE);
  QCOMPARE(f.TopLine(), QStringLiteral("作息表切换成功[雨天]!"));
  f.SelectCombo(IDC_COMMON_TRACK_COMBO, 1);
  f.Click(IDC_PLAY_COMMON_TRACK);
  f.Click(IDC_VOLUME_UP);
  // Tracks count from 0, so 1 is the second one, 下课铃.
  QVERIFY(server.WaitFor(
      [](const bellsim::Record& r) { return r.player.commonTrack == 1 && r.player.volume == 60; },
      5s));
  // The switch was made before the commands just awaited, so it needs no wait of its own.
  QCOMPARE(server.Player().schedule, 1);

  // Double-click the third entry: the server plays it; the next refresh selects it.
  auto* view = f.ControlAs<QAbstractItemView>(IDC_SONG_LIST);
  const QRect rect = view->visualRect(view->model()->index(2, 0));
  // A real double-click starts with a single click, so both are sent.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QVERIFY(server.WaitFor([](const bellsim::Record& r) { return r.player.current == 2; }, 5s));
  // The selection follows the server's current entry when the status is fetched again.
  f.Click(IDC_REFRESH);
  QCOMPARE(f.SongSelection(), 2);

  // Read a text out; upload the recording.
  f.SetEditText(IDC_SPEECH_TEXT, QStringLiteral("请各班到操场集合"));
  f.Click(IDC_READ_TEXT);
  f.SetEditText(IDC_FILE_NAME, QStringLiteral("录音.mp3"));
  f.Click(IDC_UPLOAD_AND_PLAY);
  QCOMPARE(f.TopLine(), QString::fromUtf8(status_lines::kUploadDone));
  QVERIFY(server.WaitFor(
      [](const bellsim::Record& r) { return !r.uploads.empty() && !r.texts.empty(); }, 5s));
  QCOMPARE(QString::fromStdString(server.Texts().back()), QStringLiteral("请各班到操场集合"));
  const bellsim::Upload upload = server.Uploads().back();
  QCOMPARE(upload.result, bellsim::UploadResult::Stored);
  QCOMPARE(QString::fromStdString(upload.storedName), QStringLiteral("录音.mp3"));
  QFile stored(QString::fromStdString(upload.path));
  QVERIFY(stored.open(QIODevice::ReadOnly));
  QVERIFY(stored.readAll() == content);

  // Closing leaves the server.
  QTest::keyClick(f.dlg().dialog(), Qt::Key_Escape);
  QVERIFY(server.WaitForClosed(1, 5s));
  // Left tells a proper goodbye from a connection that merely ended.
  QCOMPARE(server.Clients().back().closed, bellsim::CloseReason::Left);
}

QTEST_MAIN(DeskBellsimTest)
#include "deskcue_bellsim_test.moc"
