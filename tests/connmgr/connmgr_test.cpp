// The connection request against a stand-in NetworkManager on a private
// D-Bus bus (a dbus-daemon of the test's own), and where there is none.
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "platform/connmgr/connection_manager.h"
#include "tests/support/private_bus.h"

using namespace connmgr;

namespace {

// The request the tests start from; onlyTheInternetIsOffered changes one field of it at a time, so
// a refusal there can be put down to that field.
ConnectionInfo InternetRequest() {
  ConnectionInfo info;
  info.params = kParamDestinationNetwork;
  info.destinationNetwork = kDestinationInternet;
  return info;
}

class FakeManager {
 public:
  bool Start(const QString& address, const QString& scenario) {
    m_process.start(QStringLiteral(FAKE_NETWORK_MANAGER), {address, scenario});
    // False here means the program could not be started at all; the check for "ready" below also
    // catches one that started but could not register.
    if (!m_process.waitForStarted(5000)) return false;
    // One clock bounds the whole wait to five seconds, however many short reads it takes to get a
    // complete line.
    QElapsedTimer timer;
    timer.start();
    while (!m_process.canReadLine() && timer.elapsed() < 5000) m_process.waitForReadyRead(100);
    return m_process.readLine().trimmed() == "ready";
  }
  ~FakeManager() {
    m_process.kill();
    m_process.waitForFinished(5000);
  }
  // What it printed after "ready".
  QString Log() {
    // A short wait lets a line still in the pipe arrive. Where no line is expected it simply runs
    // out after 100 ms. Everything printed is returned, so a second activation would show as an
    // extra line.
    m_process.waitForReadyRead(100);
    return QString::fromUtf8(m_process.readAll()).trimmed();
  }

 private:
  QProcess m_process;
};

}  // namespace

class ConnMgrTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void scenarios_data();
  void scenarios();
  void noNetworkManagerOnTheBus();
  void onlyTheInternetIsOffered();
  void systemBusAbsentFailsAtOnce();
  void programEndsAfterARequestOnAStalledBus();

 private:
  PrivateBus m_bus;
  // Stays false where no private bus can be started; the tests that need it then skip instead of
  // failing.
  bool m_haveBus = false;
};

void ConnMgrTest::initTestCase() { m_haveBus = m_bus.Start(); }

void ConnMgrTest::scenarios_data() {
  QTest::addColumn<QString>("scenario");
  QTest::addColumn<int>("limitMs");
  QTest::addColumn<RequestOutcome>("result");
  QTest::addColumn<QString>("log");
  // Settings/2 is the mobile connection and Settings/1 the wireless one, so the path shows that
  // the right one was picked.
  const QString activate = "ActivateConnection /org/freedesktop/NetworkManager/Settings/2 / /";
  QTest::newRow("mobile connection comes up")
      << "gsm-activates" << 10000 << RequestOutcome::Granted << activate;
  QTest::newRow("mobile connection fails")
      << "gsm-fails" << 10000 << RequestOutcome::Failed << activate;
  QTest::newRow("mobile connection stalls")
      << "gsm-stalls" << 800 << RequestOutcome::TimedOut << activate;
  QTest::newRow("no mobile, online") << "online" << 10000 << RequestOutcome::Granted << QString();
  QTest::newRow("no mobile, offline") << "offline" << 10000 << RequestOutcome::Failed << QString();
  // The state is 40 at first and 70 after 300 ms, so a request that judged the first state it read
  // would not be granted.
  QTest::newRow("no mobile, connecting")
      << "connecting" << 10000 << RequestOutcome::Granted << QString();
  QTest::newRow("never answers") << "silent" << 800 << RequestOutcome::TimedOut << QString();
}

void ConnMgrTest::scenarios() {
  if (!m_haveBus) QSKIP("no dbus-daemon to run a private bus");
  QFETCH(QString, scenario);
  QFETCH(int, limitMs);
  QFETCH(RequestOutcome, result);
  QFETCH(QString, log);
  FakeManager fake;
  QVERIFY(fake.Start(m_bus.address(), scenario));
  // Qt hands back an existing connection when the name is already in use, so each row has a name
  // of its own and disconnects it at the end.
  QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), "test-" + scenario);
  QVERIFY(bus.isConnected());
  auto manager = CreateNetworkManagerConnection(bus);
  QElapsedTimer timer;
  timer.start();
  QCOMPARE(manager->EstablishConnectionSync(InternetRequest(), limitMs), result);
  // Every request ends within its limit (and some slack for the last call).
  QVERIFY2(timer.elapsed() < limitMs + 500, qPrintable(QString::number(timer.elapsed())));
  QCOMPARE(fake.Log(), log);
  QDBusConnection::disconnectFromBus("test-" + scenario);
}

void ConnMgrTest::noNetworkManagerOnTheBus() {
  if (!m_haveBus) QSKIP("no dbus-daemon to run a private bus");
  QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), "test-empty");
  QVERIFY(bus.isConnected());
  QElapsedTimer timer;
  timer.start();
  // With no owner for the service name the request must fail early; the two-second bound below
  // tells that from waiting out a time limit.
  QVERIFY(!ConnectGprs(*CreateNetworkManagerConnection(bus)));
  QVERIFY(timer.elapsed() < 2000);
  QDBusConnection::disconnectFromBus("test-empty");
}

void ConnMgrTest::onlyTheInternetIsOffered() {
  if (!m_haveBus) QSKIP("no dbus-daemon to run a private bus");
  FakeManager fake;
  QVERIFY(fake.Start(m_bus.address(), "online"));
  QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), "test-dest");
  auto manager = CreateNetworkManagerConnection(bus);
  QVERIFY(ConnectGprs(*manager));
  ConnectionInfo other = InternetRequest();
  other.destinationNetwork = "{00000000-0000-0000-0000-000000000000}";
  QCOMPARE(manager->EstablishConnectionSync(other, 1000), RequestOutcome::Failed);
  ConnectionInfo disabled = InternetRequest();
  disabled.disabled = true;
  QCOMPARE(manager->EstablishConnectionSync(disabled, 1000), RequestOutcome::Failed);
  QDBusConnection::disconnectFromBus("test-dest");
}

void ConnMgrTest::systemBusAbsentFailsAtOnce() {
  if (QDBusConnection::systemBus().isConnected()) QSKIP("this machine has a system bus");
  QElapsedTimer timer;
  timer.start();
  QVERIFY(!ConnectGprs(*CreateSystemConnectionManager()));
  QVERIFY(timer.elapsed() < 2000);
}

// A request on a paused bus daemon ends at its limit, but the bus library's
// thread keeps waiting, and its exit handler would wait for it without end:
// the program (a real process here) still ends, with its status.
void ConnMgrTest::programEndsAfterARequestOnAStalledBus() {
  // A bus of its own: pausing m_bus would stall the tests that share it.
  PrivateBus paused;
  if (!paused.Start()) QSKIP("no dbus-daemon to run a private bus");
  paused.Pause();
  QProcess program;
  program.start(QStringLiteral(STALLED_BUS_EXIT), {paused.address()});
  QVERIFY(program.waitForStarted(5000));
  // Thirty seconds is far beyond the 300 ms limit the program gives its request. The result is
  // kept and the child killed before QVERIFY, because a failing QVERIFY returns at once.
  const bool ended = program.waitForFinished(30000);
  if (!ended) program.kill(), program.waitForFinished(5000);
  QVERIFY(ended);
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  QCOMPARE(program.exitCode(), 0);
  QCOMPARE(program.readAllStandardOutput().trimmed(), QByteArray("refused"));
}

QTEST_GUILESS_MAIN(ConnMgrTest)
#include "connmgr_test.moc"
