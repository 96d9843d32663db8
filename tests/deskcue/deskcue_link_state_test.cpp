// The link's state in the window caption, against a scripted peer: shown
// when the dialog opens, while a connect runs, and after every outcome that
// changes it.
#include <qpa/qwindowsysteminterface.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <optional>

#include "commands/status_lines.h"
#include "deskcue/resource.h"
#include "sim/bell_server.h"
#include "tests/deskcue/desk_fixture.h"

using namespace std::chrono_literals;

namespace {
// Both captions are the dialog template's own caption with the link's state after it, so this text
// must match the template's caption exactly. The two strings below copy from kCaptions and must
// stay after it: globals in one source file are initialized in the order they are written.
const DialogFixture::LinkCaptions kCaptions =
    DialogFixture::CaptionsAfter(QStringLiteral("Chimewell－远程控制 2.1"));
const QString kNotConnected = kCaptions.notConnected;
const QString kConnected = kCaptions.connected;
}  // namespace

class DeskLinkStateTest : public QObject {
  Q_OBJECT

 private slots:
  void captionFollowsTheLink_data();
  void captionFollowsTheLink();
  void captionWhileConnecting();
  void reconnectDelaysDoubleUpToAMinute();
  void noReconnectUnlessAsked();
  void reconnectAfterLossUntilTheServerIsBack();
  void reconnectStoppedByTheUser_data();
  void reconnectStoppedByTheUser();
  void bellsimStoppedAndStartedAgain();
  void reconnectAttemptGivesWayToTheUser_data();
  void reconnectAttemptGivesWayToTheUser();
};

// The word in "how" picks a branch in captionFollowsTheLink(). Words without a branch there,
// "none" included, are handed to the fixture's ChangeLink(), which has to know them.
void DeskLinkStateTest::captionFollowsTheLink_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<QString>("caption");
  QTest::newRow("connected stays") << "none" << kConnected;
  QTest::newRow("断开连接") << "disconnect" << kNotConnected;
  QTest::newRow("lost, found by a command") << "lost" << kNotConnected;
  QTest::newRow("lost, found by auto refresh") << "lost refresh" << kNotConnected;
  QTest::newRow("greeting refused") << "refused" << kNotConnected;
  QTest::newRow("greeting unanswered") << "unanswered" << kNotConnected;
  QTest::newRow("nobody listens") << "no listener" << kNotConnected;
  QTest::newRow("connect again") << "again" << kConnected;
}

void DeskLinkStateTest::captionFollowsTheLink() {
  QFETCH(QString, how);
  QFETCH(QString, caption);
  AnsweringPeer peer;
  DeskFixture f;
  f.Open();
  QCOMPARE(f.dlg().GetWindowText(), kNotConnected);
  f.ConnectTo(peer);
  QCOMPARE(f.dlg().GetWindowText(), kConnected);

  if (how == "disconnect") {
    f.Click(IDC_DISCONNECT);
  } else if (how == "lost refresh") {
    peer.CloseAll();
    QVERIFY(peer.WaitForClosed(1));
    f.dlg().OnTimer(1);
    QCOMPARE(f.TopLine(), QString::fromUtf8(status_lines::kConnectionLost));
  } else if (how == "no listener") {
    int port;
    {
      AnsweringPeer gone;
      port = gone.port();
    }
    f.dlg().SetServerPort(port);
    f.Click(IDC_CONNECT);
  } else if (how == "again") {
    f.Click(IDC_CONNECT);
  } else {
    QVERIFY(f.ChangeLink(how, peer, IDC_MUTE));
  }
  QCOMPARE(f.dlg().GetWindowText(), caption);
}

void DeskLinkStateTest::captionWhileConnecting() {
  // A greeting answered after a while: the caption says so meanwhile.
  AnsweringPeer peer;
  DeskFixture f;
  f.Open();
  f.CheckCaptionWhileConnecting(peer, kCaptions);
}

void DeskLinkStateTest::reconnectDelaysDoubleUpToAMinute() {
  QList<int> delays;
  // Attempts count from 0: attempt 0 waits 1000 ms, attempt 5 waits 32000 ms, and attempt 6 would
  // double to 64000 ms but is held at 60000.
  for (int attempt = 0; attempt < 10; ++attempt)
    delays << CRemoteCommands::ReconnectDelayMs(attempt);
  QCOMPARE(delays, (QList<int>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000, 60000}));
  // Doubling 1000 times would overflow an int, so the limit has to hold for large attempt numbers
  // too.
  QCOMPARE(CRemoteCommands::ReconnectDelayMs(1000), 60000);
}

void DeskLinkStateTest::noReconnectUnlessAsked() {
  // Without 自动重连=开 a lost connection stays lost: the old behaviour.
  AnsweringPeer peer;
  DeskFixture f;
  f.WriteIni(QStringLiteral("服务器地址=127.0.0.1\n自动重连=关\n"));
  f.Open();
  int asked = 0;  // attempts whose wait was asked for
  f.dlg().SetReconnectDelays([&](int) {
    ++asked;
    return 10;
  });
  f.ConnectTo(peer);
  peer.CloseAll();
  QVERIFY(peer.WaitForClosed(1));
  f.Click(IDC_MUTE);
  QVERIFY(!f.ShowsConnected());
  QCOMPARE(asked, 0);  // no attempt waits
  QTest::qWait(200);
  QCOMPARE(peer.Connections(), 1);
  QCOMPARE(f.dlg().GetWindowText(), kNotConnected);
}

void DeskLinkStateTest::reconnectAfterLossUntilTheServerIsBack() {
  AnsweringPeer peer;
  DeskFixture f;
  f.WriteIni(QStringLiteral("服务器地址=127.0.0.1\n自动刷新=开\n自动重连=开\n"));
  f.Open();
  QList<int> asked;  // the attempts whose wait was asked for, in order
  f.dlg().SetReconnectDelays([&](int attempt) {
    asked << attempt;
    return 20;
  });
  f.ConnectTo(peer);
  QVERIFY(f.dlg().IsTimerRunning(1));
  QVERIFY(peer.WaitForMessages(2));  // greeting, status query

  // The server drops the connection and, for a while, refuses greetings.
  AnsweringPeer::Script down;
  down.greetingReply = "";
  peer.SetScript(down);
  peer.CloseAll();
  QVERIFY(peer.WaitForClosed(1));
  const int connectionsBefore = peer.Connections();
  f.dlg().OnTimer(1);  // the auto refresh finds it lost
  QCOMPARE(f.TopLine(), QString::fromUtf8(status_lines::kConnectionLost));
  QVERIFY(!f.dlg().IsTimerRunning(1));
  QCOMPARE(asked, QList<int>{0});  // the first attempt waits for its time
  QTRY_VERIFY_WITH_TIMEOUT(asked.size() >= 4, 10000);
  QCOMPARE(asked.mid(0, 4), (QList<int>{0, 1, 2, 3}));
  // Each attempt is an ordinary connect to the server, with its line.
  QTRY_VERIFY(f.StatusLines().count(QString::fromUtf8(status_lines::kConnectFailed)) >= 3);
  QVERIFY(peer.Connections() >= connectionsBefore + 3);
  QCOMPARE(f.dlg().GetWindowText(), kNotConnected);

  // The server is back: the next attempt connects, the status exchange follows
  // as after 开始连接, and the auto refresh goes on.
  peer.SetScript(AnsweringPeer::Script{});
  QTRY_VERIFY_WITH_TIMEOUT(f.ShowsConnected(), 10000);
  QTRY_COMPARE(peer.Messages().back(), std::string("G\x00\x00", 3));
  QVERIFY(f.StatusLines().contains(QString::fromUtf8(status_lines::kConnected)));
  QCOMPARE(f.dlg().GetWindowText(), kConnected);
  QVERIFY(f.dlg().IsTimerRunning(1));
  // The attempts have ended: none waits, none comes.
  const qsizetype attempts = asked.size();
  const int connections = peer.Connections();
  QTest::qWait(100);
  QCOMPARE(peer.Connections(), connections);
  QCOMPARE(asked.size(), attempts);
}

void DeskLinkStateTest::reconnectStoppedByTheUser_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("开始连接") << "connect";
  QTest::newRow("断开连接") << "disconnect";
  QTest::newRow("the dialog ends (Esc)") << "escape";
}

void DeskLinkStateTest::reconnectStoppedByTheUser() {
  QFETCH(QString, how);
  AnsweringPeer peer;
  DeskFixture f;
  f.WriteIni(QStringLiteral("服务器地址=127.0.0.1\n自动重连=开\n"));
  f.Open();
  int asked = 0;  // attempts whose wait was asked for
  f.dlg().SetReconnectDelays([&](int) {
    ++asked;
    return 300;
  });
  QVERIFY(f.ConnectedTo(peer));
  AnsweringPeer::Script down;
  down.greetingReply = "NO";
  peer.SetScript(down);
  peer.CloseAll();
  QVERIFY(peer.WaitForClosed(1));
  f.Click(IDC_PLAY_PAUSE);
  QCOMPARE(asked, 1);  // the first attempt waits for its time

  if (how == "connect") {
    f.Click(IDC_CONNECT);  // refused: a failure of the user's own, not a loss
    QCOMPARE(f.TopLine(), QString::fromUtf8(status_lines::kConnectFailed));
  } else if (how == "disconnect") {
    f.Click(IDC_DISCONNECT);
  } else {
    QTest::keyClick(f.dlg().dialog(), Qt::Key_Escape);
    QVERIFY(f.Ended());
  }
  // No attempt comes any more.
  const int connections = peer.Connections();
  QTest::qWait(700);
  QCOMPARE(peer.Connections(), connections);
}

void DeskLinkStateTest::bellsimStoppedAndStartedAgain() {
  // The stand-in server goes away and comes back on its port: the caption
  // follows, and the dialog gets back on its own.
  bellsim::Options options;
  options.songs = {"国歌", "广播操"};
  options.current = 0;
  auto server = std::make_unique<bellsim::CBellServer>(options);
  std::string error;
  QVERIFY2(server->Start(&error), error.c_str());
  options.port = server->Port();

  DeskFixture f;
  f.WriteIni(QStringLiteral("服务器地址=127.0.0.1\n端口=%1\n自动重连=开\n").arg(options.port));
  f.Open();
  f.dlg().SetReconnectDelays([](int) { return 50; });
  f.Click(IDC_CONNECT);
  QCOMPARE(f.dlg().GetWindowText(), kConnected);
  QCOMPARE(f.SongList(), (QStringList{"国歌", "广播操"}));

  server->Stop();
  server.reset();
  f.Click(IDC_REFRESH);
  QCOMPARE(f.TopLine(), QString::fromUtf8(status_lines::kConnectionLost));
  QCOMPARE(f.dlg().GetWindowText(), kNotConnected);
  QTRY_VERIFY(f.StatusLines().count(QString::fromUtf8(status_lines::kConnectFailed)) >= 2);

  options.songs = {"国歌", "广播操", "眼保健操"};
  server = std::make_unique<bellsim::CBellServer>(options);
  QVERIFY2(server->Start(&error), error.c_str());
  QTRY_VERIFY_WITH_TIMEOUT(f.ShowsConnected(), 10000);
  QCOMPARE(f.dlg().GetWindowText(), kConnected);
  QTRY_COMPARE(f.SongList(), (QStringList{"国歌", "广播操", "眼保健操"}));
  f.Click(IDC_DISCONNECT);
  QCOMPARE(f.dlg().GetWindowText(), kNotConnected);
}

void DeskLinkStateTest::reconnectAttemptGivesWayToTheUser_data() {
  QTest::addColumn<QString>("input");
  QTest::addColumn<int>("greetingAnsweredMs");  // 0: never
  QTest::newRow("a click on 静音") << "click" << 0;
  QTest::newRow("Alt+Q (切换)") << "key" << 0;
  QTest::newRow("the close box") << "close" << 0;
  QTest::newRow("a click, the greeting answered later") << "click" << 800;
}

// A reconnect attempt to a server that takes the connection and never
// greets: input made while it waits is handled at once, not after the
// greeting's limit, and the close box ends the dialog at once. A greeting
// answered after the attempt was given up opens nothing: the server is left.
void DeskLinkStateTest::reconnectAttemptGivesWayToTheUser() {
  QFETCH(QString, input);
  QFETCH(int, greetingAnsweredMs);
  AnsweringPeer peer;
  std::optional<DeskFixture> fixture(std::in_place);
  DeskFixture& f = *fixture;
  f.WriteIni(QStringLiteral("服务器地址=127.0.0.1\n自动重连=开\n"));
  f.Open();
  QVERIFY(QTest::qWaitForWindowExposed(f.dlg().dialog()));
  f.dlg().SetLinkLimits({.replyMs = 4000});
  // One attempt soon; the next ones after the test has ended.
  QList<int> asked;  // the attempts whose wait was asked for, in order
  f.dlg().SetReconnectDelays([&](int attempt) {
    asked << attempt;
    return attempt == 0 ? 50 : 60000;
  });
  QVERIFY(f.ConnectedTo(peer));
  AnsweringPeer::Script hung;
  hung.silent = greetingAnsweredMs == 0;
  hung.replyDelayMs = greetingAnsweredMs;
  peer.SetScript(hung);
  peer.CloseAll();
  QVERIFY(peer.WaitForClosed(1));
  f.Click(IDC_MUTE);               // finds the connection lost
  QCOMPARE(asked, QList<int>{0});  // the first attempt waits for its time
  const QStringList linesBefore = f.StatusLines();
  const size_t messagesBefore = peer.MessageCount();

  // Once the attempt waits for the greeting's answer, the user acts (as the
  // window system queues input); the watch runs inside the attempt's wait.
  QWindow* window = f.dlg().dialog()->windowHandle();
  QElapsedTimer sinceInput;
  qint64 handledMs = -1;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    using Async = QWindowSystemInterface::AsynchronousDelivery;
    if (!sinceInput.isValid()) {
      // The attempt runs (the caption says so) and its greeting is out.
      if (f.Caption() != kCaptions.connecting || peer.MessageCount() <= messagesBefore) return;
      sinceInput.start();
      if (input == "click") {
        QWidget* w = f.Control(IDC_MUTE);
        const QPointF local = w->mapTo(f.dlg().dialog(), w->rect().center());
        const QPointF global = f.dlg().dialog()->mapToGlobal(local);
        QWindowSystemInterface::handleMouseEvent<Async>(window, local, global, Qt::LeftButton,
                                                        Qt::LeftButton, QEvent::MouseButtonPress);
        QWindowSystemInterface::handleMouseEvent<Async>(window, local, global, Qt::NoButton,
                                                        Qt::LeftButton, QEvent::MouseButtonRelease);
      } else if (input == "key") {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
          QWindowSystemInterface::handleKeyEvent<Async>(window, type, Qt::Key_Q, Qt::AltModifier);
      } else {
        QWindowSystemInterface::handleCloseEvent<Async>(window);
      }
      return;
    }
    const bool handled = input == "close" ? f.Ended() : f.StatusLines() != linesBefore;
    if (handled && handledMs < 0) handledMs = sinceInput.elapsed();
  });
  watch.start();
  QTRY_VERIFY_WITH_TIMEOUT(handledMs >= 0, 8000);
  watch.stop();
  qInfo("input handled %lld ms after it came", static_cast<long long>(handledMs));
  QVERIFY2(handledMs < 500, qPrintable(QString::number(handledMs)));

  if (input == "close") {
    // The dialog goes, and nothing of the attempt holds it up.
    QElapsedTimer closing;
    closing.start();
    fixture.reset();
    QVERIFY2(handledMs + closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
    return;
  }
  // The command was handled on the closed link; the attempt given up added
  // no line of its own, and the attempts go on.
  QCOMPARE(f.StatusLines(), QStringList{L(status_lines::kNotConnected)} + linesBefore);
  QCOMPARE(asked, (QList<int>{0, 1}));               // the next attempt waits for its time
  QCOMPARE(f.dlg().GetWindowText(), kNotConnected);  // the attempt no longer runs
  if (greetingAnsweredMs == 0) return;
  QVERIFY(peer.WaitForMessages(messagesBefore + 2, 3000));  // the greeting, then the leave
  QCOMPARE(Escape(peer.Messages().back()), QStringLiteral("QQQ"));
  QVERIFY(peer.WaitForClosed(2));
  QTest::qWait(50);
  QVERIFY(!f.ShowsConnected());
  QCOMPARE(f.StatusLines(), QStringList{L(status_lines::kNotConnected)} + linesBefore);
  QCOMPARE(f.dlg().GetWindowText(), kNotConnected);
}

QTEST_MAIN(DeskLinkStateTest)
#include "deskcue_link_state_test.moc"
