// The desktop remote as a program on an X server (Xvfb): when its window is
// destroyed from outside, or its connection to the X server is killed, the
// program ends and the server gets the leave first.
//
// Needs Xvfb and xdotool (skipped without them).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "tests/deskcue/desk_fixture.h"
#include "tests/support/answering_peer.h"

namespace {
// Runs a tool to its end (a few seconds at most); its standard output.
QString Run(const QString& program, const QStringList& arguments, const QString& display) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  process.setProcessEnvironment(env);
  process.start(program, arguments);
  // A tool that can't start or runs over ten seconds raises no error here. The caller gets
  // whatever output had come, often an empty string.
  if (!process.waitForFinished(10000)) process.kill();
  return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}
}  // namespace

class DeskWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void windowGoneEndsTheProgramWithTheLeave_data();
  void windowGoneEndsTheProgramWithTheLeave();

 private:
  QString m_xvfb;
  QString m_xdotool;
  QString m_display;
  // One X server serves both data rows. It is started in initTestCase and stopped in
  // cleanupTestCase.
  QProcess m_server;
};

void DeskWindowTest::initTestCase() {
  m_xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
  if (m_xvfb.isEmpty() || m_xdotool.isEmpty()) QSKIP("needs Xvfb and xdotool");
  // A display number nobody uses.
  for (int n = 90; n < 200 && m_display.isEmpty(); ++n) {
    // Either file marks the number as taken, even one left by a dead server. With a lock for 90
    // and nothing for 91, the display becomes ":91".
    if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
        !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
      m_display = QStringLiteral(":%1").arg(n);
  }
  QVERIFY(!m_display.isEmpty());
  m_server.start(m_xvfb, {m_display, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                          QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("1024x768x24")});
  QVERIFY(m_server.waitForStarted());
  // mid(1) drops the colon, so ":91" gives X91. A started process may not accept clients yet; the
  // socket's appearance shows it has begun to listen.
  const QString socket = QStringLiteral("/tmp/.X11-unix/X") + m_display.mid(1);
  QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 10000);
}

void DeskWindowTest::cleanupTestCase() {
  // After a skip the server was never started, so there is nothing to stop.
  if (m_server.state() == QProcess::NotRunning) return;
  m_server.terminate();
  // terminate() lets Xvfb remove its socket and lock file; kill() is only the fallback.
  if (!m_server.waitForFinished(5000)) m_server.kill();
}

void DeskWindowTest::windowGoneEndsTheProgramWithTheLeave_data() {
  QTest::addColumn<QString>("how");
  // windowclose destroys the window but leaves the client's X connection up, while xkill makes the
  // server drop that connection.
  QTest::newRow("window destroyed (xdotool windowclose)") << "windowclose";
  QTest::newRow("X connection killed (xkill)") << "xkill";
}

void DeskWindowTest::windowGoneEndsTheProgramWithTheLeave() {
  QFETCH(QString, how);
  // Checked per row, so a missing xkill skips only its own case.
  if (how == QLatin1String("xkill") && QStandardPaths::findExecutable(QStringLiteral("xkill")).isEmpty())
    QSKIP("needs xkill");
  // Locals are destroyed in reverse order: if a check fails, the QProcess kills the program before
  // the folder and the peer go away.
  AnsweringPeer peer;
  QTemporaryDir folder;
  const QString program = folder.path() + QStringLiteral("/deskcue");
  QVERIFY(QFile::copy(QStringLiteral(DESKCUE_PROGRAM), program));
  QFile ini(folder.path() + QStringLiteral("/Remote.ini"));
  QVERIFY(ini.open(QIODevice::WriteOnly));
  const std::string text = Cp936(QStringLiteral("服务器地址=127.0.0.1\n端口=%1\n").arg(peer.port()));
  ini.write(text.data(), static_cast<qint64>(text.size()));
  ini.close();

  QProcess deskcue;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), m_display);
  // Forces the X11 platform plugin, so that an environment set to another one, such as offscreen,
  // can't keep the window off Xvfb.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  deskcue.setProcessEnvironment(env);
  deskcue.start(program, {});
  QVERIFY(deskcue.waitForStarted());
  const QString pid = QString::number(deskcue.processId());
  QString window;
  // The window appears some time after the process starts, so the search is repeated up to 100
  // times with 100 ms between tries. If several windows match, the first line wins.
  for (int i = 0; i < 100 && window.isEmpty(); ++i) {
    window = Run(m_xdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--pid"), pid},
                 m_display)
                 .section('\n', 0, 0);
    if (window.isEmpty()) QThread::msleep(100);
  }
  QVERIFY(!window.isEmpty());
  // 开始连接 by its key: the greeting and the status exchange.
  Run(m_xdotool, {QStringLiteral("key"), QStringLiteral("--window"), window,
                  QStringLiteral("alt+l")},
      m_display);
  // Both messages must have arrived before the window is removed; otherwise the program might not
  // be connected yet and would have nothing to leave.
  QVERIFY(peer.WaitForMessages(2, 10000));

  if (how == QLatin1String("windowclose"))
    Run(m_xdotool, {QStringLiteral("windowclose"), window}, m_display);
  else
    Run(QStandardPaths::findExecutable(QStringLiteral("xkill")), {QStringLiteral("-id"), window},
        m_display);
  QVERIFY(deskcue.waitForFinished(10000));
  QVERIFY(peer.WaitForMessages(3));
  // Index 2 is the message right after the greeting and the status query, so anything sent before
  // the leave fails the comparison.
  QCOMPARE(Escape(peer.Messages()[2]), QStringLiteral("QQQ"));
  QVERIFY(peer.WaitForClosed(1));
}

QTEST_MAIN(DeskWindowTest)
#include "deskcue_window_test.moc"
