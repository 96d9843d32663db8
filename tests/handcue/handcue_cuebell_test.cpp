// The handheld dialog against the real broadcast server (no sound device):
// a session from connecting to 退出, seen in the dialog and the server's log.
#include <QTest>
#include <QTimer>

#include "commands/status_lines.h"
#include "handcue/resource.h"
#include "tests/handcue/hand_fixture.h"
#include "tests/server/cuebell_session.h"

using namespace std::chrono_literals;

class HandCuebellTest : public QObject {
  Q_OBJECT

 private slots:
  void session();
};

void HandCuebellTest::session() {
  cuebell_test::TempFolder folder;
  cuebell_test::CuebellProcess server;
  QVERIFY(cuebell_test::StartSessionServer(server, folder.path));

  HandFixture f;
  f.WriteIni(QStringLiteral("服务器地址=127.0.0.1\n端口=%1\n").arg(server.Port()));
  f.Open();

  f.Click(IDC_CONNECT);
  QVERIFY2(server.WaitForLog("Greeting -> OK"), server.Log().c_str());
  f.SelectCombo(IDC_SCHEDULE_COMBO, 1);
  f.Click(IDC_SWITCH_SCHEDULE);
  QVERIFY2(server.WaitForLog("SwitchSchedule 1 (雨天) -> OK"), server.Log().c_str());
  f.Click(IDC_NEXT_TRACK);
  QVERIFY2(server.WaitForLog("PlayerControl 3"), server.Log().c_str());
  f.Click(IDC_VOLUME_UP);
  QVERIFY2(server.WaitForLog("PlayerControl 5"), server.Log().c_str());
  QCOMPARE(f.StatusLines().mid(2),
           (QStringList{L("作息表切换成功[雨天]!"), L(status_lines::kConnected)}));

  // 退出: the server is left.
  QTimer::singleShot(0, [&] { f.Click(IDC_EXIT); });
  f.dlg().DoModal();
  QVERIFY2(server.WaitForLog("Leave"), server.Log().c_str());
}

QTEST_MAIN(HandCuebellTest)
#include "handcue_cuebell_test.moc"
