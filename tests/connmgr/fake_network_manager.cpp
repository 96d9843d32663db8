// A stand-in for NetworkManager on a private D-Bus bus, for the tests of the
// connection request. It offers the calls the request makes and answers as
// its scenario says; it prints "ready" when its name is on the bus, and one
// line for every ActivateConnection it is asked.
//
//   fake_network_manager BUS_ADDRESS SCENARIO
//
// Scenarios: gsm-activates, gsm-fails, gsm-stalls (a saved mobile
// connection that comes up, fails, or stays "activating"); online,
// offline, connecting (no mobile connection; the system connected, not
// connected, or connected a moment later); silent (the name is there but
// no call is ever answered).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QTimer>
#include <cstdio>

using SettingsMap = QMap<QString, QVariantMap>;
Q_DECLARE_METATYPE(SettingsMap)

namespace {
QString g_scenario;
const QString kRoot = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kWifiPath = kRoot + QStringLiteral("/Settings/1");
const QString kGsmPath = kRoot + QStringLiteral("/Settings/2");
const QString kActivePath = kRoot + QStringLiteral("/ActiveConnection/1");
bool Silent() { return g_scenario == QStringLiteral("silent"); }
bool HasMobile() { return g_scenario.startsWith(QStringLiteral("gsm-")); }
}  // namespace

// Holds back the reply of a call in the silent scenario: it never comes.
class Silenceable : public QObject, protected QDBusContext {
 protected:
  bool Hold() {
    if (!Silent()) return false;
    setDelayedReply(true);
    return true;
  }
};

class ActiveConnection : public Silenceable {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Connection.Active")
  Q_PROPERTY(uint State READ state)
 public:
  uint state() const { return m_state; }
  void Start() {
    m_state = 1;  // activating
    if (g_scenario == QStringLiteral("gsm-activates"))
      QTimer::singleShot(300, this, [this] { m_state = 2; });
    else if (g_scenario == QStringLiteral("gsm-fails"))
      QTimer::singleShot(300, this, [this] { m_state = 4; });
  }

 private:
  uint m_state = 0;
};

class SavedConnection : public Silenceable {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Settings.Connection")
 public:
  explicit SavedConnection(QString type) : m_type(std::move(type)) {}
 public slots:
  SettingsMap GetSettings() {
    if (Hold()) return {};
    SettingsMap map;
    map[QStringLiteral("connection")] = {{QStringLiteral("type"), m_type},
                                         {QStringLiteral("id"), m_type + QStringLiteral(" 1")}};
    return map;
  }

 private:
  QString m_type;
};

class Settings : public Silenceable {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Settings")
 public slots:
  QList<QDBusObjectPath> ListConnections() {
    if (Hold()) return {};
    QList<QDBusObjectPath> paths{QDBusObjectPath(kWifiPath)};
    if (HasMobile()) paths << QDBusObjectPath(kGsmPath);
    return paths;
  }
};

class Manager : public Silenceable {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
  Q_PROPERTY(uint State READ state)
 public:
  explicit Manager(ActiveConnection& active) : m_active(active) {
    if (g_scenario == QStringLiteral("online")) m_state = 70;
    if (g_scenario == QStringLiteral("connecting")) {
      m_state = 40;
      QTimer::singleShot(300, this, [this] { m_state = 70; });
    }
  }
  uint state() const { return m_state; }
 public slots:
  QDBusObjectPath ActivateConnection(const QDBusObjectPath& connection,
                                     const QDBusObjectPath& device,
                                     const QDBusObjectPath& specific) {
    std::printf("ActivateConnection %s %s %s\n", qPrintable(connection.path()),
                qPrintable(device.path()), qPrintable(specific.path()));
    std::fflush(stdout);
    if (Hold()) return {};
    m_active.Start();
    return QDBusObjectPath(kActivePath);
  }

 private:
  ActiveConnection& m_active;
  uint m_state = 20;  // disconnected
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: fake_network_manager BUS_ADDRESS SCENARIO\n");
    return 2;
  }
  g_scenario = QString::fromLocal8Bit(argv[2]);
  qDBusRegisterMetaType<SettingsMap>();
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), "bus");
  if (!bus.isConnected()) {
    std::fprintf(stderr, "fake_network_manager: cannot reach the bus\n");
    return 1;
  }
  ActiveConnection active;
  SavedConnection wifi(QStringLiteral("802-11-wireless")), gsm(QStringLiteral("gsm"));
  Settings settings;
  Manager manager(active);
  const auto flags = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties;
  bool ok = bus.registerObject(kRoot, &manager, flags) &&
            bus.registerObject(kRoot + QStringLiteral("/Settings"), &settings, flags) &&
            bus.registerObject(kWifiPath, &wifi, flags) &&
            bus.registerObject(kGsmPath, &gsm, flags) &&
            bus.registerObject(kActivePath, &active, flags) &&
            bus.registerService(QStringLiteral("org.freedesktop.NetworkManager"));
  if (!ok) {
    std::fprintf(stderr, "fake_network_manager: cannot register\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

#include "fake_network_manager.moc"
