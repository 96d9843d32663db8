// Exchanges through the dialog against a slow and a silent peer: the window
// repaints during an exchange, a click or key made meanwhile is handled
// only after it, in order, a timer tick meanwhile starts no second
// exchange, and an exchange that runs out of time ends with the
// lost-connection line.
//
// Input made during an exchange is queued the way a window system queues
// it (QTest's clicks are delivered at once and would bypass the queue).
#include <qpa/qwindowsysteminterface.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <chrono>

#include "commands/status_lines.h"
#include "deskcue/resource.h"
#include "tests/deskcue/desk_fixture.h"

using namespace status_lines;

namespace {

// Counts the paintings of the dialog's face that come while an exchange runs
// (the wait cursor shows).
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(CDeskRemoteDlg& dlg) : m_dlg(dlg) { dlg.dialog()->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_dlg.dialog() && event->type() == QEvent::Paint &&
        DialogFixture::ShowsWaitCursor())
      ++paintsDuringExchange;
    return false;
  }
  int paintsDuringExchange = 0;

 private:
  CDeskRemoteDlg& m_dlg;
};

// A click on a control and a key, queued as the window system queues them.
void QueueClick(CDeskRemoteDlg& dlg, int id) {
  QWidget* w = dlg.ControlWidget(id);
  QWindow* window = dlg.dialog()->windowHandle();
  const QPointF local = w->mapTo(dlg.dialog(), w->rect().center());
  const QPointF global = dlg.dialog()->mapToGlobal(local);
  QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
      window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
  QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
      window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
}

void QueueKey(CDeskRemoteDlg& dlg, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
        dlg.dialog()->windowHandle(), type, key, modifiers);
  }
}

// Held input written as a string: 'Y' and 'Q' are Alt+Y (远程朗读) and Alt+Q
// (切换), '+' and '-' clicks on 音量+ and 音量−.
void QueueInput(CDeskRemoteDlg& dlg, const QString& input) {
  for (QChar c : input) {
    if (c == 'Y' || c == 'Q')
      QueueKey(dlg, c == 'Y' ? Qt::Key_Y : Qt::Key_Q, Qt::AltModifier);
    else
      QueueClick(dlg, c == '+' ? IDC_VOLUME_UP : IDC_VOLUME_DOWN);
  }
}

// Presses and releases on a row of the song list, queued as the window
// system queues them: `clicks` 2 is a double-click.
void QueueRowClicks(CDeskRemoteDlg& dlg, int row, int clicks) {
  auto* view = qobject_cast<QAbstractItemView*>(dlg.ControlWidget(IDC_SONG_LIST));
  const QRect rect = view->visualRect(view->model()->index(row, 0));
  const QPointF local = view->viewport()->mapTo(dlg.dialog(), rect.center());
  const QPointF global = dlg.dialog()->mapToGlobal(local);
  for (int i = 0; i < clicks; ++i) {
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        dlg.dialog()->windowHandle(), local, global, Qt::LeftButton, Qt::LeftButton,
        QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        dlg.dialog()->windowHandle(), local, global, Qt::NoButton, Qt::LeftButton,
        QEvent::MouseButtonRelease);
  }
}

std::vector<std::string> Songs(const QStringList& titles) {
  std::vector<std::string> out;
  for (const QString& title : titles) out.push_back(Cp936(title));
  return out;
}

int StatusQueries(const AnsweringPeer& peer) {
  int count = 0;
  for (const std::string& message : peer.Messages()) count += !message.empty() && message[0] == 'G';
  return count;
}
}  // namespace

class DeskExchangeTest : public QObject {
  Q_OBJECT

 private slots:
  void repaintsWhileTheGreetingIsAwaited();
  void inputDuringAnExchangeIsHandledAfterItInOrder();
  void heldShortcutsAndClicksKeepTheirOrder_data();
  void heldShortcutsAndClicksKeepTheirOrder();
  void heldDoubleClickPlaysTheEntryClicked_data();
  void heldDoubleClickPlaysTheEntryClicked();
  void timerTicksDuringAnExchangeStartNoSecondOne();
  void silentPeerEndsWithTheNoAnswerLine();
  void slowStatusEndsWithinTheExchangeLimit();
};

void DeskExchangeTest::repaintsWhileTheGreetingIsAwaited() {
  AnsweringPeer peer;
  AnsweringPeer::Script slow;
  slow.replyDelayMs = 700;
  peer.SetScript(slow);
  DeskFixture f;
  f.Open();
  QVERIFY(QTest::qWaitForWindowExposed(f.dlg().dialog()));
  PaintWatch watch(f.dlg());
  // Another window moved away from the dialog uncovers it: it must paint.
  QTimer::singleShot(150, f.dlg().dialog(), [&] { f.dlg().dialog()->update(); });
  f.ConnectTo(peer);  // greeting and the status exchange after it, each 0.7 s
  QCOMPARE(f.StatusLines().last(), L(kConnected));
  QVERIFY(watch.paintsDuringExchange > 0);
}

void DeskExchangeTest::inputDuringAnExchangeIsHandledAfterItInOrder() {
  AnsweringPeer peer;
  DeskFixture f;
  f.Open();
  QVERIFY(QTest::qWaitForWindowExposed(f.dlg().dialog()));
  QVERIFY(f.ConnectedTo(peer));
  AnsweringPeer::Script slow;
  slow.replyDelayMs = 500;
  peer.SetScript(slow);

  // While 切换 waits for its reply: a click on 播放/暂停, then Esc.
  int messagesWhenQueued = -1;
  QTimer::singleShot(100, f.dlg().dialog(), [&] {
    messagesWhenQueued = static_cast<int>(peer.MessageCount());
    QueueClick(f.dlg(), IDC_PLAY_PAUSE);
    QueueKey(f.dlg(), Qt::Key_Escape);
  });
  f.Click(IDC_SWITCH_SCHEDULE);
  QCOMPARE(messagesWhenQueued, 3);  // the switch went out; the input came during its wait
  // The switch has ended; nothing of the input has been handled yet.
  QCOMPARE(f.TopLine(), L("作息表切换成功[晴天]!"));
  QVERIFY(!f.Ended());

  // Then the dialog's loop handles it, in the order it came.
  QTRY_VERIFY(f.Ended());
  QCOMPARE(f.StatusLines().mid(0, 3),
           (QStringList{L(kDisconnected), L("播放/暂停命令已发送!"), L("作息表切换成功[晴天]!")}));
  QVERIFY(peer.WaitForMessages(5));
  const std::vector<std::string> messages = peer.Messages();
  QCOMPARE(Escape(messages[2]), QStringLiteral("S\\x01\\x00"));
  QCOMPARE(Escape(messages[3]), QStringLiteral("S\\x04\\x01"));
  QCOMPARE(Escape(messages[4]), QStringLiteral("QQQ"));
}

void DeskExchangeTest::heldShortcutsAndClicksKeepTheirOrder_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<QStringList>("messages");
  const QString read = QStringLiteral("Y");  // the first byte of a ReadText
  const QString sw = QStringLiteral("S\\x01\\x00");
  const QString up = QStringLiteral("S\\x04\\x05");
  const QString down = QStringLiteral("S\\x04\\x06");
  QTest::newRow("Alt+Y three times") << "YYY" << QStringList{read, read, read};
  QTest::newRow("Alt+Y, Alt+Q, Alt+Y") << "YQY" << QStringList{read, sw, read};
  QTest::newRow("Alt+Q, click, Alt+Q, click") << "Q+Q-" << QStringList{sw, up, sw, down};
}

// Keys pressed during an exchange, shortcuts among them, are handled once
// each after it, in the order pressed and interleaved with clicks as they
// came.
void DeskExchangeTest::heldShortcutsAndClicksKeepTheirOrder() {
  QFETCH(QString, input);
  QFETCH(QStringList, messages);
  AnsweringPeer peer;
  DeskFixture f;
  f.Open();
  QVERIFY(QTest::qWaitForWindowExposed(f.dlg().dialog()));
  QVERIFY(f.ConnectedTo(peer));
  AnsweringPeer::Script slow;
  slow.replyDelayMs = 400;
  peer.SetScript(slow);

  QTimer::singleShot(100, f.dlg().dialog(), [&] { QueueInput(f.dlg(), input); });
  f.Click(IDC_SWITCH_SCHEDULE);
  const size_t expected = 3 + static_cast<size_t>(messages.size());
  QTRY_VERIFY_WITH_TIMEOUT(peer.MessageCount() >= expected, 10000);
  QTRY_VERIFY(!f.ShowsWaitCursor());
  QTest::qWait(300);  // nothing more comes
  QStringList got;
  const std::vector<std::string> all = peer.Messages();
  for (size_t i = 3; i < all.size(); ++i) got << Escape(all[i]).left(all[i][0] == 'Y' ? 1 : 9);
  QCOMPARE(got, messages);
}

void DeskExchangeTest::heldDoubleClickPlaysTheEntryClicked_data() {
  QTest::addColumn<QStringList>("refreshed");  // the list the refresh brings
  QTest::addColumn<bool>("straddling");        // the first click came before the refresh began
  QTest::addColumn<int>("played");             // -1: nothing
  QStringList list;
  for (char c = 'A'; c <= 'J'; ++c) list << QStringLiteral("曲目") + QChar(c);
  QStringList gone = list;
  gone.removeAt(6);
  QStringList front = gone;
  front.prepend(list[6]);
  for (bool straddling : {false, true}) {
    const char* when = straddling ? ", straddling the refresh's start" : "";
    QTest::addRow("unchanged list%s", when) << list << straddling << 6;
    QTest::addRow("shifted one place%s", when)
        << QStringList{QStringLiteral("曲目Z")} + list << straddling << 7;
    QTest::addRow("moved to the front%s", when) << front << straddling << 0;
    QTest::addRow("gone%s", when) << gone << straddling << -1;
  }
}

// A double-click made while a refresh runs plays the entry that was under
// the pointer, wherever the refreshed list has put it; when the list no
// longer has it, nothing is played and a line says so.
void DeskExchangeTest::heldDoubleClickPlaysTheEntryClicked() {
  QFETCH(QStringList, refreshed);
  QFETCH(bool, straddling);
  QFETCH(int, played);
  QStringList list;
  for (char c = 'A'; c <= 'J'; ++c) list << QStringLiteral("曲目") + QChar(c);
  QGuiApplication::styleHints()->setMouseDoubleClickInterval(3000);  // a loaded machine
  AnsweringPeer peer;
  AnsweringPeer::Script script;
  script.statusReplies = {{EntriesReply(0, Songs(list))}};
  peer.SetScript(script);
  DeskFixture f;
  f.Open();
  QVERIFY(QTest::qWaitForWindowExposed(f.dlg().dialog()));
  f.ConnectTo(peer);
  QCOMPARE(f.SongList(), list);
  AnsweringPeer::Script slow;
  slow.statusReplies = {{EntriesReply(0, Songs(refreshed))}};
  slow.replyDelayMs = 500;
  peer.SetScript(slow);

  if (straddling) {
    QueueRowClicks(f.dlg(), 6, 1);
    QTRY_COMPARE(f.SongSelection(), 6);
  }
  QTimer::singleShot(100, f.dlg().dialog(),
                     [&] { QueueRowClicks(f.dlg(), 6, straddling ? 1 : 2); });
  f.dlg().OnTimer(IDT_AUTO_REFRESH);  // a tick of the auto refresh
  QCOMPARE(f.SongList(), refreshed);
  if (played >= 0) {
    QTRY_VERIFY(peer.MessageCount() >= 4);  // the held double-click is handled by the loop
    QCOMPARE(Escape(peer.Messages()[3]),
             Escape(std::string{'S', '\x05', static_cast<char>(played)}));
    QCOMPARE(f.SongSelection(), played);
    QCOMPARE(f.TopLine(), L(kDoubleClickHint));
  } else {
    QTRY_COMPARE(f.TopLine(), L(kSongGone));
    QTest::qWait(100);
    QCOMPARE(peer.MessageCount(), size_t{3});
  }
}

void DeskExchangeTest::timerTicksDuringAnExchangeStartNoSecondOne() {
  AnsweringPeer peer;
  DeskFixture f;
  f.WriteIni(QStringLiteral("刷新时间=1000\n"));  // the shortest the settings allow
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  AnsweringPeer::Script slow;
  slow.replyDelayMs = 1500;
  peer.SetScript(slow);

  // Timer 1 ticks every second; each refresh takes 1.5 s, so the tick at
  // 2 s comes while the first refresh (from 1 s to 2.5 s) runs.
  int queriesDuringFirst = -1;
  bool busyThen = false;
  QTimer::singleShot(2200, f.dlg().dialog(), [&] {
    busyThen = f.ShowsWaitCursor();
    queriesDuringFirst = StatusQueries(peer);
  });
  f.Click(IDC_AUTO_REFRESH);
  QCOMPARE(f.dlg().TimerPeriod(IDT_AUTO_REFRESH), 1000);
  QTRY_VERIFY_WITH_TIMEOUT(queriesDuringFirst >= 0, 5000);
  QVERIFY(busyThen);
  QCOMPARE(queriesDuringFirst, 2);  // the one after connecting, and the running one
  QTRY_VERIFY_WITH_TIMEOUT(StatusQueries(peer) >= 3, 5000);
  f.Click(IDC_AUTO_REFRESH);  // stops the timer
  QTRY_VERIFY(!f.ShowsWaitCursor());
  QVERIFY(!f.dlg().IsTimerRunning(IDT_AUTO_REFRESH));
  QCOMPARE(f.TopLine(), L(kConnected));  // no refresh failed
}

void DeskExchangeTest::silentPeerEndsWithTheNoAnswerLine() {
  AnsweringPeer peer;
  DeskFixture f;
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  AnsweringPeer::Script silent;
  silent.silent = true;
  peer.SetScript(silent);
  LinkLimits limits;
  limits.replyMs = 300;
  f.dlg().SetLinkLimits(limits);

  const auto start = std::chrono::steady_clock::now();
  f.Click(IDC_SWITCH_SCHEDULE);
  QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(3));
  // Still connected, but no answer within the limit: not "connection lost".
  QCOMPARE(f.TopLine(), L(kNoAnswer));
  QVERIFY(!f.ShowsConnected());
}

// A peer that sends each field of the status reply just inside the reply
// limit: the exchange as a whole ends at its own limit, with the
// no-answer line, the link closed and the auto refresh stopped.
void DeskExchangeTest::slowStatusEndsWithinTheExchangeLimit() {
  AnsweringPeer peer;
  DeskFixture f;
  f.WriteIni(QStringLiteral("刷新时间=10000\n"));  // no tick of its own during the test
  f.Open();
  QVERIFY(f.ConnectedTo(peer));
  LinkLimits limits;
  limits.replyMs = 400;
  limits.exchangeMs = 1000;
  f.dlg().SetLinkLimits(limits);
  AnsweringPeer::Script slow;
  slow.replyDelayMs = 300;  // each 4-byte field 0.3 s after the last
  slow.replyPieceBytes = 4;
  slow.statusReply = {EntriesReply(0, {"a", "b", "c", "d", "e", "f", "g", "h"})};
  peer.SetScript(slow);
  f.Click(IDC_AUTO_REFRESH);  // timer 1 runs, every 10 s (its tick is made here)

  const auto start = std::chrono::steady_clock::now();
  f.dlg().OnTimer(IDT_AUTO_REFRESH);
  const auto took = std::chrono::steady_clock::now() - start;
  QVERIFY(took >= std::chrono::milliseconds(900));
  QVERIFY(took < std::chrono::milliseconds(2500));
  QCOMPARE(f.TopLine(), L(kNoAnswer));
  QVERIFY(!f.ShowsConnected());
  QVERIFY(!f.dlg().IsTimerRunning(IDT_AUTO_REFRESH));
}

QTEST_MAIN(DeskExchangeTest)
#include "deskcue_exchange_test.moc"
