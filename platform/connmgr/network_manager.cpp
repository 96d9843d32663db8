// The connection request over NetworkManager's D-Bus interface.
//
// A mobile-broadband ("gsm") connection among NetworkManager's saved
// connections is activated and waited for; without one, the request
// succeeds when the system is connected to the Internet (NetworkManager's
// state "connected, global"), or gets connected within the limit. Every
// call shares one deadline.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QMap>
#include <QThread>
#include <QVariantMap>

#include "platform/connmgr/connection_manager.h"

namespace connmgr {
namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kConnectionInterface =
    QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// NetworkManager's numbers.
constexpr uint kActiveActivated = 2, kActiveDeactivating = 3, kActiveDeactivated = 4;
constexpr uint kStateConnecting = 40, kStateConnectedGlobal = 70;
constexpr int kPollMs = 100;

using SettingsMap = QMap<QString, QVariantMap>;

class NetworkManagerConnection : public IConnectionManager {
 public:
  explicit NetworkManagerConnection(const QDBusConnection& bus) : m_bus(bus) {}

  long EstablishConnectionSync(const ConnectionInfo& info, int timeoutMs) override {
    if (info.disabled || !(info.params & kParamDestinationNetwork) ||
        info.destinationNetwork != kDestinationInternet)
      return kResultFailed;  // only the Internet is offered
    QDeadlineTimer deadline(std::max(timeoutMs, 0));
    if (!m_bus.isConnected() || !m_bus.interface()) return kResultFailed;
    const QDBusReply<bool> registered = m_bus.interface()->isServiceRegistered(kService);
    if (!registered.isValid() || !registered.value()) return kResultFailed;

    std::optional<QString> mobile;
    if (long result = FindMobileConnection(deadline, mobile); result < 0) return result;
    if (mobile) return ActivateAndWait(*mobile, deadline);
    return WaitForInternet(deadline);
  }

 private:
  // A call that waits at most until the deadline.
  std::optional<QDBusMessage> Call(const QString& path, const QString& interface,
                                   const QString& method, const QVariantList& args,
                                   const QDeadlineTimer& deadline, bool& timedOut) {
    timedOut = false;
    const qint64 left = deadline.remainingTime();
    if (left == 0) {
      timedOut = true;
      return std::nullopt;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(args);
    const int limit = left < 0 ? -1 : static_cast<int>(std::max<qint64>(left, 1));
    QDBusMessage reply = m_bus.call(message, QDBus::Block, limit);
    if (reply.type() == QDBusMessage::ReplyMessage) return reply;
    if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ||
        deadline.hasExpired())
      timedOut = true;
    return std::nullopt;
  }

  long Failure(bool timedOut) const { return timedOut ? kResultTimedOut : kResultFailed; }

  std::optional<uint> UintProperty(const QString& path, const QString& interface,
                                   const QString& name, const QDeadlineTimer& deadline,
                                   bool& timedOut) {
    auto reply =
        Call(path, kProperties, QStringLiteral("Get"), {interface, name}, deadline, timedOut);
    if (!reply || reply->arguments().isEmpty()) return std::nullopt;
    const QVariant value = reply->arguments().first().value<QDBusVariant>().variant();
    bool ok = false;
    const uint number = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    return number;
  }

  // The first saved connection of type "gsm", if any.
  long FindMobileConnection(const QDeadlineTimer& deadline, std::optional<QString>& found) {
    bool timedOut = false;
    auto list = Call(kSettingsPath, kSettingsInterface, QStringLiteral("ListConnections"), {},
                     deadline, timedOut);
    if (!list || list->arguments().isEmpty()) return Failure(timedOut);
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(list->arguments().first());
    for (const QDBusObjectPath& path : paths) {
      auto settings = Call(path.path(), kConnectionInterface, QStringLiteral("GetSettings"), {},
                           deadline, timedOut);
      if (!settings) {
        if (timedOut) return kResultTimedOut;
        continue;  // gone meanwhile, or not readable
      }
      if (settings->arguments().isEmpty()) continue;
      const auto map = qdbus_cast<SettingsMap>(settings->arguments().first());
      if (map.value(QStringLiteral("connection")).value(QStringLiteral("type")).toString() ==
          QStringLiteral("gsm")) {
        found = path.path();
        return kResultOk;
      }
    }
    return kResultOk;
  }

  long ActivateAndWait(const QString& connection, const QDeadlineTimer& deadline) {
    bool timedOut = false;
    const QDBusObjectPath any(QStringLiteral("/"));
    auto reply = Call(kPath, kInterface, QStringLiteral("ActivateConnection"),
                      {QVariant::fromValue(QDBusObjectPath(connection)), QVariant::fromValue(any),
                       QVariant::fromValue(any)},
                      deadline, timedOut);
    if (!reply || reply->arguments().isEmpty()) return Failure(timedOut);
    const QString active = reply->arguments().first().value<QDBusObjectPath>().path();
    for (;;) {
      auto state =
          UintProperty(active, kActiveInterface, QStringLiteral("State"), deadline, timedOut);
      if (!state) return Failure(timedOut);
      if (*state == kActiveActivated) return kResultOk;
      if (*state == kActiveDeactivating || *state == kActiveDeactivated) return kResultFailed;
      if (!Pause(deadline)) return kResultTimedOut;
    }
  }

  // Without a mobile connection: the system's own connection to the
  // Internet, waited for while one is being made.
  long WaitForInternet(const QDeadlineTimer& deadline) {
    bool timedOut = false;
    for (;;) {
      auto state = UintProperty(kPath, kInterface, QStringLiteral("State"), deadline, timedOut);
      if (!state) return Failure(timedOut);
      if (*state == kStateConnectedGlobal) return kResultOk;
      if (*state != kStateConnecting) return kResultFailed;
      if (!Pause(deadline)) return kResultTimedOut;
    }
  }

  static bool Pause(const QDeadlineTimer& deadline) {
    const qint64 left = deadline.remainingTime();
    if (left == 0) return false;
    QThread::msleep(
        static_cast<unsigned long>(left < 0 ? kPollMs : std::min<qint64>(left, kPollMs)));
    return !deadline.hasExpired();
  }

  QDBusConnection m_bus;
};

}  // namespace

std::unique_ptr<IConnectionManager> CreateNetworkManagerConnection(const QDBusConnection& bus) {
  return std::make_unique<NetworkManagerConnection>(bus);
}

std::unique_ptr<IConnectionManager> CreateSystemConnectionManager() {
  return CreateNetworkManagerConnection(QDBusConnection::systemBus());
}

}  // namespace connmgr
