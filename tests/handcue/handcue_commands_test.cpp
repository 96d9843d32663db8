// The handlers of the handheld dialog against a scripted peer on 127.0.0.1:
// status lines and the bytes on the wire, from connecting to closing.
#include <QCloseEvent>
#include <QHelpEvent>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "commands/status_lines.h"
#include "handcue/resource.h"
#include "tests/handcue/hand_fixture.h"

using namespace status_lines;

namespace {
// Clicks the dialog's buttons through HandFixture while an AnsweringPeer records what arrives,
// then compares the status lines and the peer's log with expected values. Every test builds its
// own fixture, so no state passes from one to the next. Once a test has connected, the greeting is
// the first entry in the log and a command's message comes after it. The log is compared as text,
// with messages joined by " | " and unprintable bytes written as \x escapes. The last two tests
// need no peer and look only at how the status list shows its lines.
const char* const kGreetMsg = "TOLQ";
const char* const kLeaveMsg = "QQQ";
}  // namespace

class HandCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs these slots in order of declaration and takes the rows for a slot from the one
  // with the same name plus _data, so a pair has to be renamed together.
  void commandWhileNotConnectedShowsLineAndSendsNothing_data();
  void commandWhileNotConnectedShowsLineAndSendsNothing();
  void connectSendsTheGreetingAlone();
  void scheduleSwitch_data();
  void scheduleSwitch();
  void commandButtons_data();
  void commandButtons();
  void emptyTrackListsSendFF();
  void readText_data();
  void readText();
  void closingLeavesOnce_data();
  void closingLeavesOnce();
  void linesStackNewestFirst();
  void ownLinesFitTheStatusList();
  void wholeLineOnHover();
};

void HandCommandsTest::commandWhileNotConnectedShowsLineAndSendsNothing_data() {
  QTest::addColumn<int>("id");
  // IDC_CONNECT is left out, since it would open the connection whose absence is tested. The
  // control id serves as the row name and so identifies the button in a failure.
  for (int id : {IDC_SWITCH_SCHEDULE, IDC_PLAY_COMMON_TRACK, IDC_PLAY_LIST_TRACK, IDC_PLAY_PAUSE,
                 IDC_PREVIOUS_TRACK, IDC_NEXT_TRACK, IDC_STOP_PLAYBACK, IDC_VOLUME_UP,
                 IDC_VOLUME_DOWN, IDC_MUTE, IDC_MAX_VOLUME, IDC_READ_TEXT})
    QTest::newRow(qPrintable(QString::number(id))) << id;
}

void HandCommandsTest::commandWhileNotConnectedShowsLineAndSendsNothing() {
  QFETCH(int, id);
  AnsweringPeer peer;
  HandFixture f;
  f.Open();
  f.dlg().SetServerPort(peer.port());
  f.Click(id);
  QCOMPARE(f.StatusLines(), QStringList{L(kNotConnected)});
  QCOMPARE(peer.Connections(), 0);
}

// A connect sends the greeting alone: the handheld runs no status exchange
// after it. (The outcomes of a connect are CRemoteCommands', tests/remote.)
void HandCommandsTest::connectSendsTheGreetingAlone() {
  AnsweringPeer peer;
  HandFixture f;
  f.Open();
  f.ConnectTo(peer);
  QVERIFY(f.ShowsConnected());
  QCOMPARE(f.StatusLines(), QStringList{L(kConnected)});
  QVERIFY(peer.WaitForMessages(1));
  QTest::qWait(50);
  QCOMPARE(peer.Log(), LogOf({kGreetMsg}));
}

void HandCommandsTest::scheduleSwitch_data() {
  // The schedule list and button reach the shared switch; its replies and
  // lines are tested with CRemoteCommands (tests/remote).
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("reply");
  QTest::addColumn<QString>("bytes");
  QTest::addColumn<QString>("line");
  // The doubled backslash puts the characters \x01 into the string, to match the log's escaped
  // text, not a raw byte. The last byte is the selected index: 1 for this row, 3 for the next.
  QTest::newRow("rainy OK") << 1 << "OK"
                            << "S\\x01\\x01" << L("作息表切换成功[雨天]!");
  QTest::newRow("stop") << 3 << "E2"
                        << "S\\x01\\x03" << L("停止作息表的播放!");
}

void HandCommandsTest::scheduleSwitch() {
  QFETCH(int, index);
  QFETCH(QString, reply);
  QFETCH(QString, bytes);
  QFETCH(QString, line);
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.switchReply = reply.toStdString();
  peer.SetScript(script);
  HandFixture f;
  f.Open();
  f.ConnectTo(peer);
  f.SelectCombo(IDC_SCHEDULE_COMBO, index);
  f.Click(IDC_SWITCH_SCHEDULE);
  QVERIFY(peer.WaitForMessages(2));
  QCOMPARE(peer.Log(), QStringList({kGreetMsg, bytes}).join(" | "));
  QStringList lines{L(kConnected)};
  if (!line.isEmpty()) lines.prepend(line);
  QCOMPARE(f.StatusLines(), lines);
  QVERIFY(f.ShowsConnected());
}

void HandCommandsTest::commandButtons_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QString>("bytes");
  QTest::addColumn<QString>("line");
  // After S comes the kind of command, then its argument. The test selects entry 2 of the common
  // tracks and entry 1 of the list tracks, which gives \x02\x02 here and \x03\x01 in the next row.
  // The player buttons share kind 4 and are numbered 1 to 8.
  QTest::newRow("常用曲目") << IDC_PLAY_COMMON_TRACK << "S\\x02\\x02" << L(kCommonTrackSent);
  QTest::newRow("列表曲目") << IDC_PLAY_LIST_TRACK << "S\\x03\\x01" << L(kListTrackSent);
  QTest::newRow("播放/暂停") << IDC_PLAY_PAUSE << "S\\x04\\x01" << L("播放/暂停命令已发送!");
  QTest::newRow("上一曲") << IDC_PREVIOUS_TRACK << "S\\x04\\x02" << L("前一曲命令已发送!");
  QTest::newRow("下一曲") << IDC_NEXT_TRACK << "S\\x04\\x03" << L("后一曲命令已发送!");
  QTest::newRow("停止") << IDC_STOP_PLAYBACK << "S\\x04\\x04" << L("停止播放命令已发送!");
  QTest::newRow("音量+") << IDC_VOLUME_UP << "S\\x04\\x05" << L("增加音量命令已发送!");
  QTest::newRow("音量－") << IDC_VOLUME_DOWN << "S\\x04\\x06" << L("减小音量命令已发送!");
  QTest::newRow("静音") << IDC_MUTE << "S\\x04\\x07" << L("静音命令已发送!");
  QTest::newRow("最大音量") << IDC_MAX_VOLUME << "S\\x04\\x08" << L("最大音量命令已发送!");
}

void HandCommandsTest::commandButtons() {
  QFETCH(int, id);
  QFETCH(QString, bytes);
  QFETCH(QString, line);
  AnsweringPeer peer;
  HandFixture f;
  f.Open();
  f.ConnectTo(peer);
  // Both lists are set for every row, so one body serves all buttons. The indexes differ on
  // purpose: a handler reading the wrong list would send 1 where 2 is expected.
  f.SelectCombo(IDC_COMMON_TRACK_COMBO, 2);
  f.SelectCombo(IDC_LIST_TRACK_COMBO, 1);
  f.Click(id);
  QVERIFY(peer.WaitForMessages(2));
  QCOMPARE(peer.Log(), QStringList({kGreetMsg, bytes}).join(" | "));
  QCOMPARE(f.StatusLines(), (QStringList{line, L(kConnected)}));
}

// With no tracks in the settings there is nothing to select, and the index byte goes out as \xFF,
// the low eight bits of -1. The messages are still sent; an empty list does not block the command.
void HandCommandsTest::emptyTrackListsSendFF() {
  AnsweringPeer peer;
  HandFixture f;
  // Written before Open, so that the dialog finds it on starting. It holds no server address,
  // which is why one is typed into the combo box below.
  f.WriteIni(QStringLiteral("端口=%1\n").arg(peer.port()));
  f.Open();
  QCOMPARE(f.ComboEntries(IDC_COMMON_TRACK_COMBO), QStringList{});
  f.SetEditText(IDC_SERVER_COMBO, QStringLiteral("127.0.0.1"));
  f.Click(IDC_CONNECT);
  f.Click(IDC_PLAY_COMMON_TRACK);
  f.Click(IDC_PLAY_LIST_TRACK);
  QVERIFY(peer.WaitForMessages(3));
  QCOMPARE(peer.Log(), LogOf({kGreetMsg, "S\\x02\\xFF", "S\\x03\\xFF"}));
}

void HandCommandsTest::readText_data() {
  // The text box and button reach the shared command; its cases are tested
  // with CRemoteCommands (tests/remote).
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("bytes");  // empty: nothing sent
  QTest::addColumn<QString>("line");
  // The two characters take four bytes in code page 936, C9 CF and BF CE. With the closing zero
  // that makes 5, sent low byte first as \x05\x00. The empty last column means that no status line
  // is expected.
  QTest::newRow("code page 936") << "上课"
                                 << "Y\\x05\\x00\\xC9\\xCF\\xBF\\xCE\\x00" << QString();
}

void HandCommandsTest::readText() {
  QFETCH(QString, text);
  QFETCH(QString, bytes);
  QFETCH(QString, line);
  AnsweringPeer peer;
  HandFixture f;
  f.Open();
  f.ConnectTo(peer);
  f.SetEditText(IDC_SPEECH_TEXT, text);
  f.Click(IDC_READ_TEXT);
  QStringList lines{L(kConnected)};
  // The list has its newest line first, so an expected line goes in front of the connect line.
  if (!line.isEmpty()) lines.prepend(line);
  QCOMPARE(f.StatusLines(), lines);
  if (!bytes.isEmpty()) QVERIFY(peer.WaitForMessages(2));
  QTest::qWait(50);
  QCOMPARE(peer.Log(),
           bytes.isEmpty() ? LogOf({kGreetMsg}) : QStringList({kGreetMsg, bytes}).join(" | "));
}

void HandCommandsTest::closingLeavesOnce_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("退出") << "exit";
  QTest::newRow("Esc") << "escape";
  QTest::newRow("close box") << "close";
}

void HandCommandsTest::closingLeavesOnce() {
  QFETCH(QString, how);
  AnsweringPeer peer;
  HandFixture f;
  f.Open();
  f.ConnectTo(peer);
  QTimer::singleShot(0, [&] {
    if (how == "exit")
      f.Click(IDC_EXIT);
    else if (how == "escape")
      QTest::keyClick(f.dlg().dialog(), Qt::Key_Escape);
    else
      f.dlg().dialog()->close();
  });
  const int result = f.dlg().DoModal();
  QCOMPARE(result, how == "exit" ? IDOK : IDCANCEL);
  QVERIFY(peer.WaitForClosed(1));
  QTest::qWait(50);
  QCOMPARE(peer.Log(), LogOf({kGreetMsg, kLeaveMsg}));
  QVERIFY(!f.ShowsConnected());
}

// The same mute button is clicked before and after connecting, so it first yields the
// not-connected line and later its own. Four actions leave four lines, compared from the latest to
// the earliest.
void HandCommandsTest::linesStackNewestFirst() {
  AnsweringPeer peer;
  HandFixture f;
  f.Open();
  f.Click(IDC_MUTE);
  f.ConnectTo(peer);
  f.Click(IDC_MUTE);
  f.Click(IDC_MAX_VOLUME);
  QCOMPARE(f.StatusLines(), (QStringList{L("最大音量命令已发送!"), L("静音命令已发送!"),
                                         L(kConnected), L(kNotConnected)}));
}

// The generated main needs only the class declaration, so slots defined below this point still
// link and run.
QTEST_MAIN(HandCommandsTest)
#include "handcue_commands_test.moc"

// The lines this program adds beyond the classic ones fit the handheld's
// status list whole, so the part that matters is never cut off.
void HandCommandsTest::ownLinesFitTheStatusList() {
  HandFixture f;
  f.Open();
  auto* list = f.ControlAs<QListView>(IDC_STATUS_LIST);
  // The list's spacing is taken off on both sides: a viewport 200 pixels wide with a spacing of 2
  // would leave 196 for a line.
  const int room = list->viewport()->width() - 2 * list->spacing();
  for (const char* line :
       {kConnectionLost, kBadReply, kTextTooLong, kUploadTooLarge, kUploadReadFailed,
        kAddressNotEncodable, kTextNotEncodable, kFileNameNotEncodable, kIndexTooLarge}) {
    // The text and the few pixels a list box leaves before it.
    const int width = list->fontMetrics().horizontalAdvance(L(line)) + 4;
    QVERIFY2(width <= room,
             qPrintable(QStringLiteral("%1: %2 > %3").arg(L(line)).arg(width).arg(room)));
  }
}

// A line wider than the list shows its whole text on hover; one that fits
// shows no tip.
void HandCommandsTest::wholeLineOnHover() {
  HandFixture f;
  f.Open();
  const QString longLine = L("作息表切换失败(为空)!作息表切换失败(为空)!作息表切换失败!");
  f.ListBox(IDC_STATUS_LIST).InsertString(0, L(kScheduleFailed));
  f.ListBox(IDC_STATUS_LIST).InsertString(0, longLine);
  auto* list = f.ControlAs<QListView>(IDC_STATUS_LIST);
  auto hover = [&](int row) {
    return TipAt(list->viewport(), list->visualRect(list->model()->index(row, 0)).center());
  };
  QCOMPARE(hover(1), QString());  // first: a tip, once shown, fades out only later
  QCOMPARE(hover(0), Qt::convertFromPlainText(longLine, Qt::WhiteSpaceNoWrap));
}
