// The handheld dialog against the stand-in server: what the server received
// and did for each button, from connecting to closing. With
// HANDCUE_SCREENSHOT_DIR set, saves a picture of the dialog after the
// session there (handcue.png), for looking at.
#include <QTest>
#include <QTimer>

#include "commands/status_lines.h"
#include "handcue/resource.h"
#include "sim/bell_server.h"
#include "tests/handcue/hand_fixture.h"

using namespace std::chrono_literals;

class HandBellsimTest : public QObject {
  Q_OBJECT

 private slots:
  void session();
};

void HandBellsimTest::session() {
  bellsim::CBellServer server(bellsim::Options{});
  std::string error;
  QVERIFY2(server.Start(&error), error.c_str());

  HandFixture f;
  f.WriteIni(QStringLiteral("服务器地址=127.0.0.1\n端口=%1\n常用曲目=上课铃\n常用曲目=下课铃\n"
                            "常用曲目=眼保健操\n列表曲目=广播操\n列表曲目=升旗音乐\n")
                 .arg(server.Port()));
  f.Open();

  f.Click(IDC_CONNECT);
  f.SelectCombo(IDC_SCHEDULE_COMBO, 0);
  f.Click(IDC_SWITCH_SCHEDULE);
  f.SelectCombo(IDC_COMMON_TRACK_COMBO, 2);
  f.Click(IDC_PLAY_COMMON_TRACK);
  f.Click(IDC_VOLUME_UP);
  f.SetEditText(IDC_SPEECH_TEXT, QStringLiteral("请各班到操场集合"));
  f.Click(IDC_READ_TEXT);
  QVERIFY(server.WaitFor(
      [](const bellsim::Record& r) {
        return r.player.commonTrack == 2 && r.player.volume == 60 && !r.texts.empty();
      },
      5s));
  QCOMPARE(server.Player().schedule, 0);
  QCOMPARE(QString::fromStdString(server.Texts().back()), QStringLiteral("请各班到操场集合"));
  QCOMPARE(f.StatusLines(),
           (QStringList{L("增加音量命令已发送!"), L(status_lines::kCommonTrackSent),
                        L("作息表切换成功[晴天]!"), L(status_lines::kConnected)}));

  const QString dir = qEnvironmentVariable("HANDCUE_SCREENSHOT_DIR");
  if (!dir.isEmpty()) QVERIFY(f.dlg().dialog()->grab().save(dir + "/handcue.png"));

  // 退出: the server is left ("QQQ") and closes the connection.
  QTimer::singleShot(0, [&] { f.Click(IDC_EXIT); });
  f.dlg().DoModal();
  QVERIFY(server.WaitFor(
      [](const bellsim::Record& r) {
        return !r.messages.empty() && r.messages.back().kind == bellsim::MessageKind::Leave;
      },
      5s));
}

QTEST_MAIN(HandBellsimTest)
#include "handcue_bellsim_test.moc"
