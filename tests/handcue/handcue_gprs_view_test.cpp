// The data connection button and the schedule viewer buttons: neither
// touches the control connection, and neither needs it.
#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <optional>

#include "commands/status_lines.h"
#include "handcue/resource.h"
#include "handcue/schedule/zxb_resource.h"
#include "schedule/zxb_writer.h"
#include "tests/handcue/hand_fixture.h"
#include "tests/schedule/zxb_fixture.h"
#include "tests/support/private_bus.h"

using namespace status_lines;

namespace {
// The viewer's window once it is up: a visible top-level dialog other than the main one.
QDialog* OpenViewer(QDialog* main) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(w);
    if (dialog && dialog != main && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

QStringList LabelTexts(QWidget* window) {
  QStringList texts;
  for (QLabel* label : window->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

void WriteSchedule(const QString& path, const char* title) {
  CZxb zxb;
  QVERIFY(SetZxbTitle(zxb, title));
  zxb.days[1].push_back(ZxbItem{});
  QVERIFY(SaveZxbFile(path.toStdString(), zxb).Ok());
}
}  // namespace

class HandGprsViewTest : public QObject {
  Q_OBJECT

 private slots:
  void gprsOutcome_data();
  void gprsOutcome();
  void gprsLeavesTheControlConnection();
  void noSecondRequestWhileOneRuns();
  void systemManagerWithoutBusFails();
  void stalledBusEndsWithinTheLimit_data();
  void stalledBusEndsWithinTheLimit();
  void viewerOpensTheScheduleOfTheIndex_data();
  void viewerOpensTheScheduleOfTheIndex();
  void viewerOfAMissingOrForeignFile();
  void viewerFindsTheUsersAndTheSystemsTimetables();
};

void HandGprsViewTest::gprsOutcome_data() {
  QTest::addColumn<connmgr::RequestOutcome>("result");
  QTest::addColumn<QStringList>("lines");
  QTest::newRow("granted") << connmgr::RequestOutcome::Granted << QStringList{};
  QTest::newRow("refused") << connmgr::RequestOutcome::Failed << QStringList{L("GPRS连接错误!")};
  QTest::newRow("time limit") << connmgr::RequestOutcome::TimedOut
                              << QStringList{L("GPRS连接错误!")};
}

void HandGprsViewTest::gprsOutcome() {
  QFETCH(connmgr::RequestOutcome, result);
  QFETCH(QStringList, lines);
  HandFixture f;
  f.Open();
  f.connectionManager().result = result;
  f.Click(IDC_GPRS);
  QCOMPARE(f.StatusLines(), lines);
  // One synchronous request for the Internet, with the 10 s limit.
  QCOMPARE(f.connectionManager().requests.size(), size_t(1));
  const connmgr::ConnectionInfo& info = f.connectionManager().requests[0];
  QCOMPARE(info.params, connmgr::kParamDestinationNetwork);
  QVERIFY(!info.disabled);
  QCOMPARE(info.destinationNetwork, std::string("{436EF144-B4FB-4863-A041-8F905A62C572}"));
  QCOMPARE(f.connectionManager().timeouts, std::vector<int>{10000});
}

void HandGprsViewTest::gprsLeavesTheControlConnection() {
  AnsweringPeer peer;
  HandFixture f;
  f.Open();
  f.ConnectTo(peer);
  for (auto result : {connmgr::RequestOutcome::Failed, connmgr::RequestOutcome::Granted}) {
    f.connectionManager().result = result;
    f.Click(IDC_GPRS);
    QVERIFY(f.ShowsConnected());
  }
  f.Click(IDC_MUTE);
  QVERIFY(peer.WaitForMessages(2));
  QCOMPARE(peer.Log(), QStringLiteral("TOLQ | S\\x04\\x07"));
  QCOMPARE(peer.Connections(), 1);
  QCOMPARE(f.StatusLines(), (QStringList{L("静音命令已发送!"), L("GPRS连接错误!"), L(kConnected)}));
}

void HandGprsViewTest::noSecondRequestWhileOneRuns() {
  // The request runs off the interface thread: timers go on meanwhile, but a
  // handler they start does not run a second request, nor a command.
  AnsweringPeer peer;
  HandFixture f;
  f.Open();
  f.ConnectTo(peer);
  f.connectionManager().result = connmgr::RequestOutcome::Failed;
  f.connectionManager().delayMs = 300;
  bool ticked = false;
  QTimer::singleShot(100, [&] {
    ticked = true;
    f.Click(IDC_GPRS);
    f.Click(IDC_MUTE);
  });
  f.Click(IDC_GPRS);
  QVERIFY(ticked);
  QCOMPARE(f.connectionManager().requests.size(), size_t(1));
  QCOMPARE(f.StatusLines(), (QStringList{L("GPRS连接错误!"), L(kConnected)}));
  QTest::qWait(50);
  QCOMPARE(peer.Log(), QStringLiteral("TOLQ"));
}

void HandGprsViewTest::systemManagerWithoutBusFails() {
  // Where NetworkManager is not reachable, the request fails at once.
  if (QDBusConnection::systemBus().isConnected()) QSKIP("this machine has a system bus");
  auto manager = connmgr::CreateSystemConnectionManager();
  QElapsedTimer timer;
  timer.start();
  QVERIFY(!ConnectGprs(*manager));
  QVERIFY(timer.elapsed() < 2000);
}

// A bus daemon that accepts the connection and then answers nothing, paused
// before the bus connection is made or after it (at the question whether
// NetworkManager runs): the whole request, bus connection included, runs
// through the exchange runner and ends at its limit with the error line,
// the window repainting meanwhile.
void HandGprsViewTest::stalledBusEndsWithinTheLimit_data() {
  QTest::addColumn<bool>("connectedFirst");
  QTest::newRow("paused at the connection") << false;
  QTest::newRow("paused at the name check") << true;
}

void HandGprsViewTest::stalledBusEndsWithinTheLimit() {
  QFETCH(bool, connectedFirst);
  PrivateBus bus;
  if (!bus.Start()) QSKIP("no dbus-daemon to run a private bus");
  HandFixture f;
  f.Open();
  f.dlg().SetConnectionManager(connmgr::CreateNetworkManagerAt(bus.address().toStdString()));
  constexpr int kLimitMs = 1000;
  f.dlg().SetGprsTimeout(kLimitMs);
  if (connectedFirst) {
    // A live bus without NetworkManager: refused at once, and connected.
    f.Click(IDC_GPRS);
    QCOMPARE(f.StatusLines(), QStringList{L("GPRS连接错误!")});
  }
  bus.Pause();
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(50);
  QElapsedTimer timer;
  timer.start();
  f.Click(IDC_GPRS);
  const qint64 took = timer.elapsed();
  ticker.stop();
  bus.Resume();
  // Ended by the limit (with room for a loaded machine), not by the bus
  // library's own 25 s or by a connection that never completes.
  QVERIFY2(took >= kLimitMs - 50 && took < kLimitMs + 4000, qPrintable(QString::number(took)));
  QVERIFY(ticks > 0);  // the interface thread ran meanwhile
  QCOMPARE(f.StatusLines().first(), L("GPRS连接错误!"));
  QCOMPARE(f.StatusLines().size(), connectedFirst ? 2 : 1);
}

void HandGprsViewTest::viewerOpensTheScheduleOfTheIndex_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<QString>("title");
  QTest::newRow("sunny") << 0 << "晴天的作息";
  QTest::newRow("rainy") << 1 << "雨天的作息";
  QTest::newRow("temporary") << 2 << "雨天的作息";
  QTest::newRow("stop") << 3 << "雨天的作息";
  QTest::newRow("start") << 4 << "雨天的作息";
  QTest::newRow("none selected") << -1 << "雨天的作息";
}

void HandGprsViewTest::viewerOpensTheScheduleOfTheIndex() {
  QFETCH(int, index);
  QFETCH(QString, title);
  HandFixture f;
  WriteSchedule(f.folder() + "晴天.zxb", "晴天的作息");
  WriteSchedule(f.folder() + "雨天.zxb", "雨天的作息");
  f.Open();
  f.SelectCombo(IDC_SCHEDULE_COMBO, index);
  QStringList seen;
  bool opened = false;
  QTimer::singleShot(0, [&] {
    QDialog* viewer = OpenViewer(f.dlg().dialog());
    opened = viewer != nullptr;
    if (!viewer) return;
    seen = LabelTexts(viewer);
    viewer->close();  // the close box stands for the viewer's OK
  });
  f.Click(IDC_VIEW_SCHEDULE);  // returns when the viewer has closed
  QVERIFY(opened);
  QVERIFY2(seen.join('|').contains(title), qPrintable(seen.join('|')));
  QVERIFY(f.StatusLines().isEmpty());
  QVERIFY(f.m_boxes.empty());
  QVERIFY(!f.ShowsConnected());
}

void HandGprsViewTest::viewerOfAMissingOrForeignFile() {
  // A missing file opens an empty viewer; a file that is no schedule, or a
  // FIFO (no writer), says so, the FIFO without waiting.
  enum class Kind { Missing, Foreign, Fifo };
  for (Kind kind : {Kind::Missing, Kind::Foreign, Kind::Fifo}) {
    const bool foreign = kind == Kind::Foreign;
    HandFixture f;
    if (foreign) {
      QFile file(f.folder() + "雨天.zxb");
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("not a schedule");
    }
    std::optional<zxbtest::StalledFifo> fifo;
    if (kind == Kind::Fifo) fifo.emplace(QFile::encodeName(f.folder() + "雨天.zxb").toStdString());
    f.Open();
    bool opened = false;
    QTimer::singleShot(0, [&] {
      QDialog* viewer = OpenViewer(f.dlg().dialog());
      opened = viewer != nullptr;
      if (viewer) viewer->close();
    });
    f.Click(IDC_VIEW_SCHEDULE);
    QVERIFY(opened);
    QCOMPARE(f.m_boxes.size(), size_t(kind == Kind::Missing ? 0 : 1));
    if (kind != Kind::Missing) QCOMPARE(f.m_boxes[0].caption, QStringLiteral("错误"));
    if (fifo) QCOMPARE(f.m_boxes[0].text, QStringLiteral("该文件不是普通文件!"));
    QVERIFY(f.StatusLines().isEmpty());
    if (fifo) QVERIFY(!fifo->Rescued());
  }
}

// Installed, the timetables the editor saved for the user
// ($XDG_DATA_HOME/handcue/) are shown, then the system's ($XDG_DATA_DIRS);
// a copy beside the program still comes first.
void HandGprsViewTest::viewerFindsTheUsersAndTheSystemsTimetables() {
  HandFixture f;  // its XDG folders point nowhere until set here
  const QString user = f.folder() + "data-user", system = f.folder() + "data-system";
  qputenv("XDG_DATA_HOME", user.toUtf8());
  qputenv("XDG_DATA_DIRS", (f.folder() + "data-none:" + system).toUtf8());
  QVERIFY(QDir().mkpath(user + "/handcue") && QDir().mkpath(system + "/handcue"));
  WriteSchedule(user + "/handcue/晴天.zxb", "用户的晴天");
  WriteSchedule(system + "/handcue/晴天.zxb", "系统的晴天");
  WriteSchedule(system + "/handcue/雨天.zxb", "系统的雨天");
  f.Open();
  // What the viewer shows after 查看 with `index`, and after `button` in it.
  auto view = [&](int index, int button) {
    f.SelectCombo(IDC_SCHEDULE_COMBO, index);
    QStringList seen;
    QTimer::singleShot(0, [&] {
      QDialog* viewer = OpenViewer(f.dlg().dialog());
      if (!viewer) return;
      seen << viewer->findChild<QLabel*>(QStringLiteral("ctl%1").arg(IDC_ZXB_TITLE))->text();
      if (button) {
        viewer->findChild<QAbstractButton*>(QStringLiteral("ctl%1").arg(button))->click();
        seen << viewer->findChild<QLabel*>(QStringLiteral("ctl%1").arg(IDC_ZXB_TITLE))->text();
      }
      viewer->close();
    });
    f.Click(IDC_VIEW_SCHEDULE);
    return seen;
  };
  QCOMPARE(view(0, IDC_ZXB_RAINY), (QStringList{"用户的晴天", "系统的雨天"}));
  QCOMPARE(view(1, IDC_ZXB_SUNNY), (QStringList{"系统的雨天", "用户的晴天"}));
  WriteSchedule(f.folder() + "晴天.zxb", "程序旁的晴天");
  QCOMPARE(view(0, 0), QStringList{"程序旁的晴天"});
  QVERIFY(f.m_boxes.empty());
}

QTEST_MAIN(HandGprsViewTest)
#include "handcue_gprs_view_test.moc"
