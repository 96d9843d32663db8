// The link's state in the window caption, against a scripted peer: shown
// when the dialog opens, while a connect runs, and after every outcome that
// changes it.
#include <QTest>
#include <QTimer>

#include "deskcue/resource.h"
#include "link/status_lines.h"
#include "tests/deskcue/desk_fixture.h"

namespace {
const QString kBase = QStringLiteral("Chimewell－远程控制 2.1");
const QString kNotConnected = kBase + QStringLiteral(" - 未连接");
const QString kConnected = kBase + QStringLiteral(" - 已连接 127.0.0.1");
const QString kConnecting = kBase + QStringLiteral(" - 连接中 127.0.0.1…");
}  // namespace

class DeskLinkStateTest : public QObject {
  Q_OBJECT

 private slots:
  void captionFollowsTheLink_data();
  void captionFollowsTheLink();
  void captionWhileConnecting();
};

void DeskLinkStateTest::captionFollowsTheLink_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<QString>("caption");
  QTest::newRow("connected stays") << "none" << kConnected;
  QTest::newRow("断开连接") << "disconnect" << kNotConnected;
  QTest::newRow("lost, found by a command") << "lost command" << kNotConnected;
  QTest::newRow("lost, found by auto refresh") << "lost refresh" << kNotConnected;
  QTest::newRow("greeting refused") << "refused" << kNotConnected;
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
  } else if (how == "lost command" || how == "lost refresh") {
    peer.CloseAll();
    QVERIFY(peer.WaitForClosed(1));
    if (how == "lost command")
      f.Click(IDC_MUTE);
    else
      f.dlg().OnTimer(1);
    QCOMPARE(f.TopLine(), QString::fromUtf8(status_lines::kConnectionLost));
  } else if (how == "refused") {
    AnsweringPeer::Script refusing;
    refusing.greetingReply = "NO";
    peer.SetScript(refusing);
    f.Click(IDC_CONNECT);
  } else if (how == "no listener") {
    int port;
    {
      AnsweringPeer gone;
      port = gone.port();
    }
    f.dlg().m_link.SetPort(port);
    f.Click(IDC_CONNECT);
  } else if (how == "again") {
    f.Click(IDC_CONNECT);
  }
  QCOMPARE(f.dlg().GetWindowText(), caption);
}

void DeskLinkStateTest::captionWhileConnecting() {
  // A greeting answered after a while: the caption says so meanwhile.
  AnsweringPeer peer;
  AnsweringPeer::Script slow;
  slow.replyDelayMs = 600;
  peer.SetScript(slow);
  DeskFixture f;
  f.Open();
  QString during;
  QTimer::singleShot(100, [&] { during = f.dlg().GetWindowText(); });
  f.ConnectTo(peer);
  QCOMPARE(during, kConnecting);
  QCOMPARE(f.dlg().GetWindowText(), kConnected);
}

QTEST_MAIN(DeskLinkStateTest)
#include "deskcue_link_state_test.moc"
