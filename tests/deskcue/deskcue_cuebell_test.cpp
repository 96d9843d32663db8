// The dialog against the real broadcast server (no sound device): a session
// from connecting to closing, seen in the dialog and in the server's log.
#include <QTest>

#include "commands/status_lines.h"
#include "deskcue/resource.h"
#include "tests/deskcue/desk_fixture.h"
#include "tests/server/cuebell_session.h"

using namespace std::chrono_literals;

class DeskCuebellTest : public QObject {
  Q_OBJECT

 private slots:
  void session();
};

void DeskCuebellTest::session() {
  cuebell_test::TempFolder folder;
  cuebell_test::CuebellProcess server;
  QVERIFY(cuebell_test::StartSessionServer(server, folder.path));

  DeskFixture f;
  f.WriteIni(QStringLiteral("服务器地址=127.0.0.1\n端口=%1\n").arg(server.Port()));
  f.Open();

  // Connect: nothing plays yet, so the server sends no list.
  f.Click(IDC_CONNECT);
  QVERIFY(f.SongList().isEmpty());
  QCOMPARE(f.StatusLines().back(), QString::fromUtf8(status_lines::kConnected));
  QVERIFY2(server.WaitForLog("Greeting -> OK"), server.Log().c_str());

  // Rainy-day timetable; next track; the refreshed list is the music folder
  // in name order with the entry now playing selected.
  f.SelectCombo(IDC_SCHEDULE_COMBO, 1);
  f.Click(IDC_SWITCH_SCHEDULE);
  QCOMPARE(f.TopLine(), QStringLiteral("作息表切换成功[雨天]!"));
  QVERIFY2(server.WaitForLog("SwitchSchedule 1 (雨天) -> OK"), server.Log().c_str());
  f.Click(IDC_NEXT_TRACK);
  QVERIFY2(server.WaitForLog("PlayerControl 3"), server.Log().c_str());
  f.Click(IDC_REFRESH);
  QVERIFY2(server.WaitForLog("StatusQuery count"), server.Log().c_str());
  QCOMPARE(f.SongList(), (QStringList{"国歌.wav", "广播操.wav", "眼保健操.wav"}));
  QCOMPARE(f.SongSelection(), 0);

  // Closing leaves the server.
  QTest::keyClick(f.dlg().dialog(), Qt::Key_Escape);
  QVERIFY2(server.WaitForLog("Leave"), server.Log().c_str());
}

QTEST_MAIN(DeskCuebellTest)
#include "deskcue_cuebell_test.moc"
