// The connection, command and closing handlers of the main dialog against a
// scripted peer: status lines, and the bytes on the wire.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "commands/status_lines.h"
#include "deskcue/about_dlg.h"
#include "deskcue/resource.h"
#include "tests/deskcue/desk_fixture.h"

using namespace status_lines;

namespace {
// The peer's log of the messages: printable, " | " between messages.
const char* const kGreet = "TOLQ";
// The doubled backslashes keep the escapes as text, because the log is compared in printable form:
// the message itself is three bytes, 'G' and two zeros.
const char* const kQuery0 = "G\\x00\\x00";
}  // namespace

class DeskCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void commandWhileClosedShowsLineAndSendsNothing_data();
  void commandWhileClosedShowsLineAndSendsNothing();
  void disconnectAndRefreshWhileClosedShowNothing();
  void connectOutcomes_data();
  void connectOutcomes();
  void connectWhileConnectedLeavesFirstWithoutLine();
  void disconnectSendsLeaveAndStopsTimer();
  void scheduleSwitch_data();
  void scheduleSwitch();
  void commandButtons_data();
  void commandButtons();
  void emptyTrackListSendsFF();
  void trackPastIndex255IsRefused();
  void connectionLostMidCommand_data();
  void connectionLostMidCommand();
  void escapeWhileConnectedLeavesThenEnds();
  void enterInAddressBoxConnects();
  void enterElsewhereDoesNothing();
  void enterInAnnouncementBoxKeepsDialogOpen();
  void aboutBox();
  void closeBoxWhileConnectedLeavesThenEnds();
};

void DeskCommandsTest::commandWhileClosedShowsLineAndSendsNothing_data() {
  QTest::addColumn<int>("id");
  // One row for each control, named by its numeric id, so a failure shows which control it was.
  for (int id : {IDC_SWITCH_SCHEDULE, IDC_PLAY_COMMON_TRACK, IDC_PLAY_LIST_TRACK, IDC_PLAY_PAUSE,
                 IDC_PREVIOUS_TRACK, IDC_NEXT_TRACK, IDC_STOP_PLAYBACK, IDC_VOLUME_UP,
                 IDC_VOLUME_DOWN, IDC_MUTE, IDC_READ_TEXT})
    QTest::newRow(qPrintable(QString::number(id))) << id;
}

void DeskCommandsTest::commandWhileClosedShowsLineAndSendsNothing() {
  QFETCH(int, id);
  AnsweringPeer peer;
  DeskFixture f;
  f.Open();
  f.dlg().SetServerPort(peer.port());
  f.Click(id);
  QCOMPARE(f.StatusLines(), QStringList{L(kNotConnected)});
  QCOMPARE(peer.Connections(), 0);
  QVERIFY(f.m_boxes.empty());
}

void DeskCommandsTest::disconnectAndRefreshWhileClosedShowNothing() {
  DeskFixture f;
  f.Open();
  f.Click(IDC_DISCONNECT);
  f.Click(IDC_REFRESH);
  // The tick is called directly, since no timer runs while the link is closed; it has to stay as
  // quiet as the two buttons.
  f.dlg().OnTimer(1);
  QVERIFY(f.StatusLines().isEmpty());
}

void DeskCommandsTest::connectOutcomes_data() {
  QTest::addColumn<QString>("greetingReply");
  QTest::addColumn<QString>("line");
  QTest::addColumn<bool>("connected");
  // Whether a status exchange follows; the outcomes of a connect are
  // CRemoteCommands' (tests/remote).
  QTest::newRow("OK") << "OK" << L(kConnected) << true;
  // Any reply other than OK stands for a refusal here; the link must then end up closed, not half
  // open.
  QTest::newRow("other reply") << "NO" << L(kConnectFailed) << false;
}

void DeskCommandsTest::connectOutcomes() {
  QFETCH(QString, greetingReply);
  QFETCH(QString, line);
  QFETCH(bool, connected);
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.greetingReply = greetingReply.toStdString();
  peer.SetScript(script);
  DeskFixture f;
  f.Open();
  f.ConnectTo(peer);
  QCOMPARE(f.ShowsConnected(), connected);
  QCOMPARE(f.StatusLines(), line.isEmpty() ? QStringList{} : QStringList{line});
  if (connected) {
    // A successful connect is followed by one status exchange.
    QVERIFY(peer.WaitForMessages(2));
    QCOMPARE(peer.Log(), LogOf({kGreet, kQuery0}));
  } else {
    QVERIFY(peer.WaitForMessages(1));
    QCOMPARE(peer.Log(), LogOf({kGreet}));
    QVERIFY(peer.WaitForClosed(1));
  }
}

void DeskCommandsTest::connectWhileConnectedLeavesFirstWithoutLine() {
  AnsweringPeer peer;
  DeskFixture f;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  f.Click(IDC_CONNECT);
  QVERIFY(peer.WaitForMessages(5));
  // The leave goes out on the first connection before the second is made;
  // the peer may still read them in either order.
  QVERIFY(peer.WaitForClosed(1));
  QCOMPARE(SortedLog(peer.Log()), SortedLog(LogOf({kGreet, kQuery0, "QQQ", kGreet, kQuery0})));
  QCOMPARE(peer.Connections(), 2);
  QCOMPARE(f.StatusLines(), (QStringList{L(kConnected), L(kConnected)}));
  QVERIFY(f.ShowsConnected());

  // A third attempt whose greeting is refused: the old success line no
  // longer reads as the outcome.
  AnsweringPeer::Script refusing;
  refusing.greetingReply = "NO";
  peer.SetScript(refusing);
  f.Click(IDC_CONNECT);
  QCOMPARE(f.StatusLines(), (QStringList{L(kConnectFailed), L(kConnected), L(kConnected)}));
  QVERIFY(!f.ShowsConnected());
}

void DeskCommandsTest::disconnectSendsLeaveAndStopsTimer() {
  AnsweringPeer peer;
  DeskFixture f;
  f.Open();
  f.ConnectTo(peer);
  f.Click(IDC_AUTO_REFRESH);  // 自动刷新 on: timer 1 runs, IDC_REFRESH disabled
  QVERIFY(f.dlg().IsTimerRunning(1));
  QVERIFY(!f.Control(IDC_REFRESH)->isEnabled());

  f.Click(IDC_DISCONNECT);
  QVERIFY(peer.WaitForMessages(3));
  QCOMPARE(peer.Messages().back(), std::string("QQQ"));
  QCOMPARE(f.TopLine(), L(kDisconnected));
  QVERIFY(!f.ShowsConnected());
  QVERIFY(!f.dlg().IsTimerRunning(1));
  // The check box and IDC_REFRESH stay as they were.
  QVERIFY(f.ControlAs<QAbstractButton>(IDC_AUTO_REFRESH)->isChecked());
  QVERIFY(!f.Control(IDC_REFRESH)->isEnabled());

  // A second press shows nothing; connecting again does not restart the timer.
  const int lines = f.StatusLines().size();
  f.Click(IDC_DISCONNECT);
  QCOMPARE(f.StatusLines().size(), lines);
  f.ConnectTo(peer);
  QVERIFY(f.ShowsConnected());
  QVERIFY(!f.dlg().IsTimerRunning(1));
}

void DeskCommandsTest::scheduleSwitch_data() {
  // The schedule list and button reach the shared switch; its replies and
  // lines are tested with CRemoteCommands (tests/remote).
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("reply");
  QTest::addColumn<QString>("line");
  QTest::newRow("rainy OK") << 1 << "OK" << QStringLiteral("作息表切换成功[雨天]!");
  // The scripted reply is deliberately not OK: the stop line must appear all the same, because
  // this switch does not depend on an answer.
  QTest::newRow("stop, no reply read") << 3 << "E2" << QStringLiteral("停止作息表的播放!");
}

void DeskCommandsTest::scheduleSwitch() {
  QFETCH(int, index);
  QFETCH(QString, reply);
  QFETCH(QString, line);
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.switchReply = reply.toStdString();
  peer.SetScript(script);
  DeskFixture f;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  f.SelectCombo(IDC_SCHEDULE_COMBO, index);
  f.Click(IDC_SWITCH_SCHEDULE);
  QVERIFY(peer.WaitForMessages(3));
  QCOMPARE(Escape(peer.Messages()[2]), Escape(std::string{'S', 1, static_cast<char>(index)}));
  const QStringList expected =
      line.isEmpty() ? QStringList{L(kConnected)} : QStringList{line, L(kConnected)};
  QCOMPARE(f.StatusLines(), expected);
  QVERIFY(f.ShowsConnected());
}

void DeskCommandsTest::commandButtons_data() {
  QTest::addColumn<int>("id");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("line");
  // The second byte picks the kind of command and the third is its argument. Tracks count from
  // zero, so the 3rd common track is 2 and the 5th list track is 4. The playback and volume
  // buttons share kind 4 and differ only in the argument, 1 to 8.
  QTest::newRow("常用曲目 3rd") << IDC_PLAY_COMMON_TRACK << QByteArray("S\x02\x02", 3)
                                << L(kCommonTrackSent);
  QTest::newRow("列表曲目 5th") << IDC_PLAY_LIST_TRACK << QByteArray("S\x03\x04", 3)
                                << L(kListTrackSent);
  QTest::newRow("播放/暂停") << IDC_PLAY_PAUSE << QByteArray("S\x04\x01", 3)
                             << QStringLiteral("播放/暂停命令已发送!");
  QTest::newRow("上一曲") << IDC_PREVIOUS_TRACK << QByteArray("S\x04\x02", 3)
                          << QStringLiteral("前一曲命令已发送!");
  QTest::newRow("下一曲") << IDC_NEXT_TRACK << QByteArray("S\x04\x03", 3)
                          << QStringLiteral("后一曲命令已发送!");
  QTest::newRow("停止") << IDC_STOP_PLAYBACK << QByteArray("S\x04\x04", 3)
                        << QStringLiteral("停止播放命令已发送!");
  QTest::newRow("音量+") << IDC_VOLUME_UP << QByteArray("S\x04\x05", 3)
                         << QStringLiteral("增加音量命令已发送!");
  QTest::newRow("音量－") << IDC_VOLUME_DOWN << QByteArray("S\x04\x06", 3)
                          << QStringLiteral("减小音量命令已发送!");
  QTest::newRow("静音") << IDC_MUTE << QByteArray("S\x04\x07", 3)
                        << QStringLiteral("静音命令已发送!");
  QTest::newRow("最大音量") << IDC_MAX_VOLUME << QByteArray("S\x04\x08", 3)
                            << QStringLiteral("最大音量命令已发送!");
}

void DeskCommandsTest::commandButtons() {
  QFETCH(int, id);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, line);
  AnsweringPeer peer;
  DeskFixture f;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  // Both lists get a selection for every row, and with different indexes. A track button that read
  // the wrong list would send the wrong number, and 播放/暂停 must still send S, 4, 1 whatever is
  // selected.
  f.SelectCombo(IDC_COMMON_TRACK_COMBO, 2);
  f.SelectCombo(IDC_LIST_TRACK_COMBO, 4);
  f.Click(id);
  QVERIFY(peer.WaitForMessages(3));
  QCOMPARE(Escape(peer.Messages()[2]), Escape(bytes.toStdString()));
  QCOMPARE(f.StatusLines(), (QStringList{line, L(kConnected)}));
}

void DeskCommandsTest::emptyTrackListSendsFF() {
  // A settings file without track lines leaves both track lists empty.
  AnsweringPeer peer;
  DeskFixture f;
  f.WriteIni(QStringLiteral("服务器地址=127.0.0.1\n"));
  f.Open();
  // Checked before connecting, so the bytes below are known to come from an empty list and not
  // from an unselected entry.
  QCOMPARE(f.ComboEntries(IDC_COMMON_TRACK_COMBO), QStringList{});
  f.ConnectTo(peer);
  f.Click(IDC_PLAY_COMMON_TRACK);
  f.Click(IDC_PLAY_LIST_TRACK);
  QVERIFY(peer.WaitForMessages(4));
  // With no entry to name, the argument byte is 0xFF and the command still goes out. The explicit
  // length makes the string exactly the three bytes on the wire.
  QCOMPARE(Escape(peer.Messages()[2]), Escape(std::string("S\x02\xFF", 3)));
  QCOMPARE(Escape(peer.Messages()[3]), Escape(std::string("S\x03\xFF", 3)));
  // The list track was clicked last, so its line is on top; mid(0, 2) leaves out the older
  // connected line.
  QCOMPARE(f.StatusLines().mid(0, 2), (QStringList{L(kListTrackSent), L(kCommonTrackSent)}));
}

void DeskCommandsTest::trackPastIndex255IsRefused() {
  // The argument is one byte: entry 300 cannot be named (its low byte
  // would play entry 44); entry 255 still can.
  QString ini;
  // Entries are indexed 0 to 299, and the selections below use these indexes.
  for (int i = 0; i < 300; ++i) ini += QStringLiteral("常用曲目=曲目%1\n").arg(i);
  AnsweringPeer peer;
  DeskFixture f;
  f.WriteIni(ini);
  f.Open();
  QCOMPARE(f.ComboEntries(IDC_COMMON_TRACK_COMBO).size(), 300);
  QVERIFY(f.ConnectedTo(peer));
  // Index 299 is 0x12B; cut to one byte it would be 0x2B, which is 43, the 44th entry.
  f.SelectCombo(IDC_COMMON_TRACK_COMBO, 299);
  f.Click(IDC_PLAY_COMMON_TRACK);
  QCOMPARE(f.TopLine(), L(status_lines::kIndexTooLarge));
  f.SelectCombo(IDC_COMMON_TRACK_COMBO, 255);
  f.Click(IDC_PLAY_COMMON_TRACK);
  QVERIFY(peer.WaitForMessages(3));
  // Messages on one connection keep their order, so a refused command that had been sent would
  // stand before this one. A count of three, with index 255 as the third, shows that nothing went
  // out for index 299.
  QCOMPARE(peer.MessageCount(), size_t{3});
  QCOMPARE(Escape(peer.Messages()[2]), Escape(std::string("S\x02\xFF", 3)));
  QCOMPARE(f.TopLine(), L(kCommonTrackSent));
}

void DeskCommandsTest::connectionLostMidCommand_data() {
  QTest::addColumn<int>("id");
  QTest::newRow("播放/暂停") << IDC_PLAY_PAUSE;
  QTest::newRow("常用曲目") << IDC_PLAY_COMMON_TRACK;
  QTest::newRow("作息表") << IDC_SWITCH_SCHEDULE;
  // Id 0 is no control: it tells the test to make a timer tick instead of a click. The rows cover
  // commands that only send as well as exchanges that also wait for a reply.
  QTest::newRow("刷新状态 (by the timer)") << 0;
}

void DeskCommandsTest::connectionLostMidCommand() {
  QFETCH(int, id);
  AnsweringPeer peer;
  DeskFixture f;
  f.Open();
  f.dlg().SetLinkLimits({.replyMs = 2000});
  QVERIFY(f.ConnectedTo(peer));
  f.Click(IDC_AUTO_REFRESH);  // auto refresh on
  QVERIFY(f.dlg().IsTimerRunning(1));

  peer.CloseAll();  // the server goes away
  QVERIFY(peer.WaitForClosed(1));
  if (id == 0)
    f.dlg().OnTimer(1);
  else
    f.Click(id);

  QCOMPARE(f.TopLine(), QStringLiteral("错误:服务端连接已断开!"));
  QVERIFY(!f.StatusLines().join('|').contains(QStringLiteral("已发送")));
  QVERIFY(!f.ShowsConnected());
  QVERIFY(!f.dlg().IsTimerRunning(1));
  QVERIFY(f.ControlAs<QAbstractButton>(IDC_AUTO_REFRESH)->isChecked());

  // From now on the dialog is not connected.
  f.Click(IDC_PLAY_PAUSE);
  QCOMPARE(f.TopLine(), L(kNotConnected));
}

void DeskCommandsTest::escapeWhileConnectedLeavesThenEnds() {
  AnsweringPeer peer;
  DeskFixture f;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  // Open shows the dialog without a modal loop, so ending it only sets the result. The object
  // stays alive, and its link and status lines can still be read afterwards.
  QTest::keyClick(f.dlg().dialog(), Qt::Key_Escape);
  QVERIFY(f.Ended());
  QCOMPARE(f.dlg().GetModalResult(), IDCANCEL);
  // Greeting, query and leave; waiting for the third makes sure that back() is the leave.
  QVERIFY(peer.WaitForMessages(3));
  QCOMPARE(peer.Messages().back(), std::string("QQQ"));
  QCOMPARE(f.TopLine(), L(kDisconnected));
}

// Enter in the address box presses 开始连接: the greeting and the status
// exchange go out, and the program goes on with the link open.
void DeskCommandsTest::enterInAddressBoxConnects() {
  AnsweringPeer peer;
  DeskFixture f;
  f.Open();
  f.dlg().SetServerPort(peer.port());
  f.SetEditText(IDC_SERVER_COMBO, QStringLiteral("127.0.0.1"));
  QTest::keyClick(f.ControlAs<QComboBox>(IDC_SERVER_COMBO)->lineEdit(), Qt::Key_Return);
  QVERIFY(peer.WaitForMessages(2));
  QCOMPARE(peer.Log(), LogOf({kGreet, kQuery0}));
  QVERIFY(f.ShowsConnected());
  QVERIFY(f.StatusLines().contains(L(kConnected)));
  QVERIFY(!f.Ended());
  QVERIFY(f.dlg().dialog()->isVisible());

  // Enter again: a new connection, the old one left first; still running.
  QTest::keyClick(f.ControlAs<QComboBox>(IDC_SERVER_COMBO)->lineEdit(), Qt::Key_Return);
  QVERIFY(peer.WaitForMessages(5));
  QCOMPARE(SortedLog(peer.Log()), SortedLog(LogOf({kGreet, kQuery0, "QQQ", kGreet, kQuery0})));
  QVERIFY(!f.Ended());
  QVERIFY(f.ShowsConnected());
}

// Enter in the other text boxes and lists does nothing: the link stays open,
// nothing is sent, the program goes on; what was typed stays.
void DeskCommandsTest::enterElsewhereDoesNothing() {
  AnsweringPeer peer;
  DeskFixture f;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  const QStringList lines = f.StatusLines();
  f.SetEditText(IDC_FILE_NAME, QStringLiteral("x.mp3"));
  for (int id : {IDC_FILE_NAME, IDC_SCHEDULE_COMBO, IDC_STATUS_LIST}) {
    QTest::keyClick(f.Control(id), Qt::Key_Return);
    QVERIFY2(!f.Ended(), qPrintable(QString::number(id)));
  }
  QTest::qWait(100);
  QCOMPARE(peer.MessageCount(), size_t{2});
  QCOMPARE(f.StatusLines(), lines);
  QVERIFY(f.ShowsConnected());
  QCOMPARE(f.ControlAs<QLineEdit>(IDC_FILE_NAME)->text(), QStringLiteral("x.mp3"));
}

void DeskCommandsTest::enterInAnnouncementBoxKeepsDialogOpen() {
  DeskFixture f;
  f.Open();
  f.SetEditText(IDC_SPEECH_TEXT, QStringLiteral("第一行"));
  QTest::keyClick(f.Control(IDC_SPEECH_TEXT), Qt::Key_Return);
  f.Type(IDC_SPEECH_TEXT, QStringLiteral("第二行"));
  QVERIFY(!f.Ended());
  f.Click(IDC_SPEAK_LOCAL);  // reads the box, and leaves it as it is
  QCOMPARE(f.dlg().GetDlgItemText(IDC_SPEECH_TEXT).split(QRegularExpression("\r?\n")),
           (QStringList{QStringLiteral("第一行"), QStringLiteral("第二行")}));
}

void DeskCommandsTest::aboutBox() {
  DeskFixture f;
  f.Open();
  QDialog* dialog = f.dlg().dialog();
  // The context menu on the dialog's face (here a group box's frame) holds
  // the About entry.
  const QPoint face = f.Control(IDC_SCHEDULE_COMBO)->geometry().topLeft() - QPoint(20, 12);
  QContextMenuEvent event(QContextMenuEvent::Mouse, face, dialog->mapToGlobal(face));
  // sendEvent delivers at once, so the menu can be looked up by name on the next line.
  QApplication::sendEvent(dialog, &event);
  auto* menu = dialog->findChild<QMenu*>(QStringLiteral("systemMenu"));
  QVERIFY(menu);
  QAction* about = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == QStringLiteral("关于 TOLQ远程控制(&A)...")) about = action;
  QVERIFY(about);
  QVERIFY(menu->actions().front()->isSeparator());

  // Chosen: the About box shows modally and 确定 closes it.
  QString caption;
  QStringList texts;
  bool icon = false;
  // Queued before the entry is triggered, because trigger does not return while the modal box is
  // open; the timer fires inside the box's own event loop. The lambda may capture locals by
  // reference since this function is still waiting in trigger at that time.
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    // Without a box nothing is collected, and the caption comparison below fails on the empty
    // string.
    if (!box || box == dialog) return;
    caption = box->windowTitle();
    for (QLabel* label : box->findChildren<QLabel*>()) {
      texts << label->text();
      // Keeps true once found: a single label with a picture is enough, whichever position it has
      // among the labels.
      icon = icon || !label->pixmap().isNull();
    }
    if (auto* ok = box->findChild<QAbstractButton*>(QStringLiteral("ctl1"))) {
      texts << ok->text();
      // This click closes the box and lets trigger return, so the texts have to be collected
      // before it.
      ok->click();
    }
  });
  about->trigger();
  QCOMPARE(caption, QStringLiteral("关于 deskcue"));
  QVERIFY(texts.contains(QStringLiteral("远程控制 2.1版")));
  QVERIFY(texts.contains(QStringLiteral("该版本适用于Chimewell 3.1版。")));
  QVERIFY(texts.contains(QStringLiteral("确定")));
  QVERIFY(icon);
  // Closing the About box must not carry over to the main dialog, which stays open.
  QVERIFY(!f.Ended());
}

void DeskCommandsTest::closeBoxWhileConnectedLeavesThenEnds() {
  AnsweringPeer peer;
  DeskFixture f;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  f.dlg().dialog()->close();
  // The close box ends with the same result as Esc.
  QCOMPARE(f.dlg().GetModalResult(), IDCANCEL);
  QVERIFY(peer.WaitForMessages(3));
  // The whole log is compared, not just its last message, so a leave sent twice or a command sent
  // while closing would show up.
  QCOMPARE(peer.Log(), LogOf({kGreet, kQuery0, "QQQ"}));
  QCOMPARE(f.TopLine(), L(kDisconnected));
}

QTEST_MAIN(DeskCommandsTest)
#include "deskcue_commands_test.moc"
