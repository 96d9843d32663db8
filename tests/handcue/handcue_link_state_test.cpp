// The link's state in the window caption (the handheld's window title),
// against a scripted peer: shown when the dialog opens, while a connect
// runs, and after every outcome that changes it.
#include <QTest>
#include <QTimer>

#include "handcue/resource.h"
#include "link/status_lines.h"
#include "tests/handcue/hand_fixture.h"

namespace {
const QString kBase = QStringLiteral("TOLQ-远程控制");
const QString kNotConnected = kBase + QStringLiteral(" - 未连接");
const QString kConnected = kBase + QStringLiteral(" - 已连接 127.0.0.1");
const QString kConnecting = kBase + QStringLiteral(" - 连接中 127.0.0.1…");
}  // namespace

class HandLinkStateTest : public QObject {
  Q_OBJECT

 private slots:
  void captionFollowsTheLink_data();
  void captionFollowsTheLink();
  void captionWhileConnecting();
};

void HandLinkStateTest::captionFollowsTheLink_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<QString>("caption");
  QTest::newRow("connected stays") << "none" << kConnected;
  QTest::newRow("lost, found by a command") << "lost" << kNotConnected;
  QTest::newRow("greeting refused") << "refused" << kNotConnected;
  QTest::newRow("greeting unanswered") << "closed" << kNotConnected;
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

  if (how == "lost") {
    peer.CloseAll();
    QVERIFY(peer.WaitForClosed(1));
    f.Click(IDC_MUTE);
    QCOMPARE(f.StatusLines().first(), QString::fromUtf8(status_lines::kConnectionLost));
  } else if (how == "refused" || how == "closed") {
    AnsweringPeer::Script script;
    script.greetingReply = how == "refused" ? "NO" : "";
    peer.SetScript(script);
    f.Click(IDC_CONNECT);
  } else if (how == "turn") {
    f.dlg().dialog()->resize(320, 240);  // the layout of the other template keeps the caption
    QTest::qWait(20);
  }
  QCOMPARE(f.dlg().GetWindowText(), caption);
}

void HandLinkStateTest::captionWhileConnecting() {
  AnsweringPeer peer;
  AnsweringPeer::Script slow;
  slow.replyDelayMs = 600;
  peer.SetScript(slow);
  HandFixture f;
  f.Open();
  QString during;
  QTimer::singleShot(100, [&] { during = f.dlg().GetWindowText(); });
  f.ConnectTo(peer);
  QCOMPARE(during, kConnecting);
  QCOMPARE(f.dlg().GetWindowText(), kConnected);
}

QTEST_MAIN(HandLinkStateTest)
#include "handcue_link_state_test.moc"
