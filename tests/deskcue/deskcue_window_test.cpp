// The desktop remote as a program on an X server (Xvfb): when its window is
// destroyed from outside, or its connection to the X server is killed, the
// program ends and the server gets the leave first.
//
// Needs Xvfb and xdotool (skipped without them).
#include <QDir>
#include <QElapsedTimer>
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
  void escapeDuringAReconnectAttemptEndsTheProgramAtOnce();

 private:
  // Starts the program from a folder of its own with `ini` as its
  // Remote.ini; the id of its window ("" when none showed).
  QString Start(QProcess& deskcue, const QTemporaryDir& folder, const QString& ini);
  void Key(const QString& window, const QString& key) {
    Run(m_xdotool, {QStringLiteral("key"), QStringLiteral("--window"), window, key}, m_display);
  }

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
    if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
        !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
      m_display = QStringLiteral(":%1").arg(n);
  }
  QVERIFY(!m_display.isEmpty());
  m_server.start(m_xvfb,
                 {m_display, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                  QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24")});
  QVERIFY(m_server.waitForStarted());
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
  if (how == QLatin1String("xkill") &&
      QStandardPaths::findExecutable(QStringLiteral("xkill")).isEmpty())
    QSKIP("needs xkill");
  AnsweringPeer peer;
  QTemporaryDir folder;
  QProcess deskcue;
  const QString window =
      Start(deskcue, folder, QStringLiteral("服务器地址=127.0.0.1\n端口=%1\n").arg(peer.port()));
  QVERIFY(!window.isEmpty());
  // 开始连接 by its key: the greeting and the status exchange.
  Key(window, QStringLiteral("alt+l"));
  QVERIFY(peer.WaitForMessages(2, 10000));

  if (how == QLatin1String("windowclose"))
    Run(m_xdotool, {QStringLiteral("windowclose"), window}, m_display);
  else
    Run(QStandardPaths::findExecutable(QStringLiteral("xkill")), {QStringLiteral("-id"), window},
        m_display);
  QVERIFY(deskcue.waitForFinished(10000));
  QVERIFY(peer.WaitForMessages(3));
  QCOMPARE(Escape(peer.Messages()[2]), QStringLiteral("QQQ"));
  QVERIFY(peer.WaitForClosed(1));
}

QString DeskWindowTest::Start(QProcess& deskcue, const QTemporaryDir& folder, const QString& ini) {
  const QString program = folder.path() + QStringLiteral("/deskcue");
  if (!QFile::copy(QStringLiteral(DESKCUE_PROGRAM), program)) return {};
  QFile file(folder.path() + QStringLiteral("/Remote.ini"));
  if (!file.open(QIODevice::WriteOnly)) return {};
  const std::string text = Cp936(ini);
  file.write(text.data(), static_cast<qint64>(text.size()));
  file.close();

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), m_display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  deskcue.setProcessEnvironment(env);
  deskcue.start(program, {});
  if (!deskcue.waitForStarted()) return {};
  const QString pid = QString::number(deskcue.processId());
  QString window;
  // Up to 30 s: a sanitizer build on a loaded machine takes a while to map its first window.
  for (int i = 0; i < 300 && window.isEmpty(); ++i) {
    window = Run(m_xdotool,
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--pid"), pid},
                 m_display)
                 .section('\n', 0, 0);
    if (window.isEmpty()) QThread::msleep(100);
  }
  return window;
}

// With 自动重连=开, the server goes and comes back as one that takes the
// connection and never greets: Esc pressed while the reconnect attempt
// waits for the greeting's answer ends the program at once.
void DeskWindowTest::escapeDuringAReconnectAttemptEndsTheProgramAtOnce() {
  AnsweringPeer peer;
  QTemporaryDir folder;
  QProcess deskcue;
  const QString window =
      Start(deskcue, folder,
            QStringLiteral("服务器地址=127.0.0.1\n端口=%1\n自动重连=开\n").arg(peer.port()));
  QVERIFY(!window.isEmpty());
  Key(window, QStringLiteral("alt+l"));
  QVERIFY(peer.WaitForMessages(2, 10000));
  AnsweringPeer::Script hung;
  hung.silent = true;
  peer.SetScript(hung);
  peer.CloseAll();
  QVERIFY(peer.WaitForClosed(1));
  Key(window, QStringLiteral("alt+q"));  // 切换 finds the connection lost
  // The first attempt follows after 1 s and sends its greeting.
  QVERIFY(peer.WaitForMessages(3, 10000));
  QCOMPARE(peer.Connections(), 2);
  QElapsedTimer ending;
  ending.start();
  Key(window, QStringLiteral("Escape"));
  QVERIFY(deskcue.waitForFinished(15000));
  qInfo("the program ended %lld ms after Esc", static_cast<long long>(ending.elapsed()));
  QVERIFY2(ending.elapsed() < 1000, qPrintable(QString::number(ending.elapsed())));
}

QTEST_MAIN(DeskWindowTest)
#include "deskcue_window_test.moc"
