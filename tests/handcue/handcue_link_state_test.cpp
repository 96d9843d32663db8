// The link's state in the window caption (the handheld's window title),
// against a scripted peer: shown when the dialog opens, while a connect
// runs, and after every outcome that changes it.
#include <QTest>
#include <QTimer>

#include "commands/status_lines.h"
#include "handcue/resource.h"
#include "sim/bell_server.h"
#include "tests/handcue/hand_fixture.h"

namespace {
// Checks the window caption after each event that changes the link, and the automatic reconnect
// that a setting turns on. The expected captions are built once from the window's title and
// compared with GetWindowText. A scripted AnsweringPeer accepts, refuses or drops the connection,
// while the last test stops a CBellServer and starts another on the same port. A drop on the
// peer's side is found by the next command, so the reconnect tests click a button after it.
const DialogFixture::LinkCaptions kCaptions =
    DialogFixture::CaptionsAfter(QStringLiteral("TOLQ-远程控制"));
// These are captions, not the status lines of the same names, which are therefore written with
// their namespace here. They copy from kCaptions and must stay below it, as globals in one file
// are initialized in order.
const QString kNotConnected = kCaptions.notConnected;
const QString kConnected = kCaptions.connected;
}  // namespace

class HandLinkStateTest : public QObject {
  Q_OBJECT

 private slots:
  void captionFollowsTheLink_data();
  void captionFollowsTheLink();
  void captionWhileConnecting();
  void reconnectReadFromSettings_data();
  void reconnectReadFromSettings();
  void bellsimStoppedAndStartedAgain();
};

void HandLinkStateTest::captionFollowsTheLink_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<QString>("caption");
  QTest::newRow("connected stays") << "none" << kConnected;
  QTest::newRow("lost, found by a command") << "lost" << kNotConnected;
  QTest::newRow("greeting refused") << "refused" << kNotConnected;
  QTest::newRow("greeting unanswered") << "unanswered" << kNotConnected;
  QTest::newRow("turned to landscape") << "turn" << kConnected;
}

void HandLinkStateTest::captionFollowsTheLink() {
  QFETCH(QString, how);
  QFETCH(QString, caption);
  AnsweringPeer peer;
  HandFixture f;
  f.Open();
  QCOMPARE(f.dlg().GetWindowText(), kNotConnected);
  f.ConnectTo(peer);
  QCOMPARE(f.dlg().GetWindowText(), kConnected);

  if (how == "turn") {
    f.dlg().dialog()->resize(320, 240);  // the layout of the other template keeps the caption
    QTest::qWait(20);
  } else {
    // All ways but "turn" are passed on by name, with mute as the command to click. Checking the
    // result makes a change that did not come about fail here, not at the caption.
    QVERIFY(f.ChangeLink(how, peer, IDC_MUTE));
  }
  QCOMPARE(f.dlg().GetWindowText(), caption);
}

void HandLinkStateTest::captionWhileConnecting() {
  AnsweringPeer peer;
  HandFixture f;
  f.Open();
  f.CheckCaptionWhileConnecting(peer, kCaptions);
}

void HandLinkStateTest::reconnectReadFromSettings_data() {
  QTest::addColumn<QString>("ini");
  QTest::addColumn<QString>("then");  // what the user does while attempts wait
  QTest::addColumn<bool>("reconnects");
  QTest::newRow("off by default") << ""
                                  << "" << false;
  QTest::newRow("自动重连=开") << "自动重连=开\n"
                               << "" << true;
  QTest::newRow("登录 stops the attempts") << "自动重连=开\n"
                                           << "connect" << false;
  QTest::newRow("the window's end stops them") << "自动重连=开\n"
                                               << "destroy" << false;
}

void HandLinkStateTest::reconnectReadFromSettings() {
  QFETCH(QString, ini);
  QFETCH(QString, then);
  QFETCH(bool, reconnects);
  AnsweringPeer peer;
  HandFixture f;
  f.WriteIni(QStringLiteral("服务器地址=127.0.0.1\n") + ini);
  f.Open();
  int asked = 0;  // attempts whose wait was asked for
  f.dlg().SetReconnectDelays([&](int) {
    ++asked;
    return 200;
  });
  f.ConnectTo(peer);
  peer.CloseAll();
  QVERIFY(peer.WaitForClosed(1));
  f.Click(IDC_MUTE);  // finds the connection lost
  QCOMPARE(f.dlg().GetWindowText(), kNotConnected);
  QCOMPARE(asked, ini.isEmpty() ? 0 : 1);  // the first attempt waits for its time
  if (then == "connect") {
    AnsweringPeer::Script refusing;
    refusing.greetingReply = "NO";
    peer.SetScript(refusing);
    f.Click(IDC_CONNECT);
    peer.SetScript(AnsweringPeer::Script{});
  } else if (then == "destroy") {
    f.dlg().OnDestroy();
  }
  QTest::qWait(600);
  QCOMPARE(f.ShowsConnected(), reconnects);
  QCOMPARE(f.dlg().GetWindowText(), reconnects ? kConnected : kNotConnected);
  QCOMPARE(peer.Connections(), reconnects ? 2 : (then == "connect" ? 2 : 1));
  QCOMPARE(asked, ini.isEmpty() ? 0 : 1);  // no attempt waits any more
  if (reconnects) QCOMPARE(f.StatusLines().first(), QString::fromUtf8(status_lines::kConnected));
}

void HandLinkStateTest::bellsimStoppedAndStartedAgain() {
  bellsim::Options options;
  auto server = std::make_unique<bellsim::CBellServer>(options);
  std::string error;
  QVERIFY2(server->Start(&error), error.c_str());
  options.port = server->Port();

  HandFixture f;
  f.WriteIni(QStringLiteral("服务器地址=127.0.0.1\n端口=%1\n自动重连=开\n").arg(options.port));
  f.Open();
  f.dlg().SetReconnectDelays([](int) { return 50; });
  f.Click(IDC_CONNECT);
  QCOMPARE(f.dlg().GetWindowText(), kConnected);

  server->Stop();
  server.reset();
  f.Click(IDC_PLAY_PAUSE);
  QCOMPARE(f.StatusLines().first(), QString::fromUtf8(status_lines::kConnectionLost));
  QCOMPARE(f.dlg().GetWindowText(), kNotConnected);
  QTRY_VERIFY(f.StatusLines().count(QString::fromUtf8(status_lines::kConnectFailed)) >= 2);

  server = std::make_unique<bellsim::CBellServer>(options);
  QVERIFY2(server->Start(&error), error.c_str());
  QTRY_VERIFY_WITH_TIMEOUT(f.ShowsConnected(), 10000);
  QCOMPARE(f.dlg().GetWindowText(), kConnected);
  f.Click(IDC_PLAY_PAUSE);
  QCOMPARE(f.StatusLines().first(), QStringLiteral("播放/暂停命令已发送!"));
}

QTEST_MAIN(HandLinkStateTest)
#include "handcue_link_state_test.moc"
