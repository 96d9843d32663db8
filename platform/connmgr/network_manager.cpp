// The connection request over NetworkManager's D-Bus interface.
//
// A mobile-broadband ("gsm") connection among NetworkManager's saved
// connections is activated and waited for; without one, the request
// succeeds when the system is connected to the Internet (NetworkManager's
// state "connected, global"), or gets connected within the limit. Every
// call shares one deadline.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QMap>
#include <QThread>
#include <QVariantMap>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/connmgr/connection_manager.h"

namespace connmgr {
namespace {

// Makes one blocking request out of a chain of D-Bus calls that draw on a single deadline.
// BusConnectionManager starts a detached thread per request and waits on a shared BusRequest; the
// thread connects to the bus and passes the time left to NetworkManagerConnection. That class asks
// whether the service is owned, searches the saved profiles, then activates one or polls the
// overall state. A missing reply travels up as an empty optional with a timedOut flag, which
// Failure turns into the outcome. A count of running threads outlives the requests and decides in
// EndUnlessBusStalled how the process ends.
const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kConnectionInterface =
    QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

// NetworkManager's numbers.
constexpr uint kActiveActivated = 2, kActiveDeactivating = 3, kActiveDeactivated = 4;
// WaitForInternet grants on the second number and keeps polling on the first; any other state
// fails the request at once.
constexpr uint kStateConnecting = 40, kStateConnectedGlobal = 70;
// Longest sleep between two state reads, so a limit of 10 s allows about 100 of them.
constexpr int kPollMs = 100;

using SettingsMap = QMap<QString, QVariantMap>;

class NetworkManagerConnection : public IConnectionManager {
 public:
  explicit NetworkManagerConnection(const QDBusConnection& bus) : m_bus(bus) {}

  RequestOutcome EstablishConnectionSync(const ConnectionInfo& info, int timeoutMs) override {
    // The params bit counts as much as the string: a destination filled in without its bit is
    // refused like a wrong one. These refusals come before any bus traffic.
    if (info.disabled || !(info.params & kParamDestinationNetwork) ||
        info.destinationNetwork != kDestinationInternet)
      return RequestOutcome::Failed;  // only the Internet is offered
    // QDeadlineTimer takes -1 as "forever", so negative limits are clamped to 0. With 0, the first
    // Call reports a timeout without sending anything.
    QDeadlineTimer deadline(std::max(timeoutMs, 0));
    if (!m_bus.isConnected()) return RequestOutcome::Failed;
    // Whether NetworkManager runs: asked of the bus itself, within the limit
    // (the bus interface's own question would wait 25 s for a stalled bus).
    bool timedOut = false;
    // The bus daemon answers this itself, so a system without NetworkManager is recognised before
    // any call is addressed to it.
    auto owned = Call(kBusService, kBusPath, kBusService, QStringLiteral("NameHasOwner"),
                      {kService}, deadline, timedOut);
    // Call leaves timedOut false once a reply has arrived, so an empty reply counts as Failed, not
    // TimedOut.
    if (!owned || owned->arguments().isEmpty()) return Failure(timedOut);
    if (!owned->arguments().first().toBool()) return RequestOutcome::Failed;

    std::optional<QString> mobile;
    // Granted means here that the search ran to its end; `mobile` may still be empty.
    if (const RequestOutcome result = FindMobileConnection(deadline, mobile);
        result != RequestOutcome::Granted)
      return result;
    // The outcome of a gsm profile is final: when its activation fails, there is no fallback to
    // WaitForInternet, even if the system is online by another route.
    if (mobile) return ActivateAndWait(*mobile, deadline);
    return WaitForInternet(deadline);
  }

 private:
  // A call that waits at most until the deadline.
  std::optional<QDBusMessage> Call(const QString& path, const QString& interface,
                                   const QString& method, const QVariantList& args,
                                   const QDeadlineTimer& deadline, bool& timedOut) {
    return Call(kService, path, interface, method, args, deadline, timedOut);
  }
  // Gives back normal replies and turns everything else into nullopt, with timedOut separating an
  // expired limit from other errors. The flag is reset on entry, so it describes the latest call
  // alone.
  std::optional<QDBusMessage> Call(const QString& service, const QString& path,
                                   const QString& interface, const QString& method,
                                   const QVariantList& args, const QDeadlineTimer& deadline,
                                   bool& timedOut) {
    timedOut = false;
    const qint64 left = deadline.remainingTime();
    // remainingTime is 0 once the deadline has passed and -1 for one that does not expire, so only
    // 0 stops the call here.
    if (left == 0) {
      timedOut = true;
      return std::nullopt;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    // Each call gets what the earlier ones left: with a limit of 10000 ms and 3000 ms spent, 7000
    // is passed. For a deadline without end, -1 selects the bus library's default timeout.
    const int limit = left < 0 ? -1 : static_cast<int>(std::max<qint64>(left, 1));
    QDBusMessage reply = m_bus.call(message, QDBus::Block, limit);
    if (reply.type() == QDBusMessage::ReplyMessage) return reply;
    // NoReply is the error the bus library reports when its own wait runs out. The second test
    // counts any other error that comes after the deadline as a timeout too.
    if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply") ||
        deadline.hasExpired())
      timedOut = true;
    return std::nullopt;
  }

  RequestOutcome Failure(bool timedOut) const {
    return timedOut ? RequestOutcome::TimedOut : RequestOutcome::Failed;
  }

  // Properties.Get wraps its answer in a variant, which is unwrapped before the conversion. An
  // empty result with timedOut false means an error reply, an empty reply or a value that is no
  // number.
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
  RequestOutcome FindMobileConnection(const QDeadlineTimer& deadline,
                                      std::optional<QString>& found) {
    bool timedOut = false;
    auto list = Call(kSettingsPath, kSettingsInterface, QStringLiteral("ListConnections"), {},
                     deadline, timedOut);
    if (!list || list->arguments().isEmpty()) return Failure(timedOut);
    const auto paths = qdbus_cast<QList<QDBusObjectPath>>(list->arguments().first());
    for (const QDBusObjectPath& path : paths) {
      auto settings = Call(path.path(), kConnectionInterface, QStringLiteral("GetSettings"), {},
                           deadline, timedOut);
      if (!settings) {
        if (timedOut) return RequestOutcome::TimedOut;
        continue;  // gone meanwhile, or not readable
      }
      if (settings->arguments().isEmpty()) continue;
      const auto map = qdbus_cast<SettingsMap>(settings->arguments().first());
      if (map.value(QStringLiteral("connection")).value(QStringLiteral("type")).toString() ==
          QStringLiteral("gsm")) {
        found = path.path();
        return RequestOutcome::Granted;
      }
    }
    return RequestOutcome::Granted;
  }

  RequestOutcome ActivateAndWait(const QString& connection, const QDeadlineTimer& deadline) {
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
      if (*state == kActiveActivated) return RequestOutcome::Granted;
      if (*state == kActiveDeactivating || *state == kActiveDeactivated)
        return RequestOutcome::Failed;
      if (!Pause(deadline)) return RequestOutcome::TimedOut;
    }
  }

  // Without a mobile connection: the system's own connection to the
  // Internet, waited for while one is being made.
  RequestOutcome WaitForInternet(const QDeadlineTimer& deadline) {
    bool timedOut = false;
    for (;;) {
      auto state = UintProperty(kPath, kInterface, QStringLiteral("State"), deadline, timedOut);
      if (!state) return Failure(timedOut);
      if (*state == kStateConnectedGlobal) return RequestOutcome::Granted;
      // Nothing was started here, so waiting makes sense only while the system is already
      // connecting.
      if (*state != kStateConnecting) return RequestOutcome::Failed;
      if (!Pause(deadline)) return RequestOutcome::TimedOut;
    }
  }

  // Sleeps one poll interval or the time left, whichever is shorter, and tells whether another
  // read is worthwhile. With 250 ms left it sleeps 100 and returns true; with 30 left it sleeps 30
  // and returns false.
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

namespace {

// One request on its own thread, which connects to the bus and asks
// NetworkManager. The caller waits for it until the limit and no longer: a
// stalled bus daemon can hold the bus connection itself for minutes, and
// nothing bounds that wait inside the D-Bus library. A thread left behind
// ends by itself when the daemon answers or goes away; it owns only the
// shared outcome.
class BusRequest {
 public:
  // The predicate is tested before any sleep, so a result already stored is returned even with 0
  // ms left.
  RequestOutcome Wait(const QDeadlineTimer& deadline) {
    std::unique_lock lock(m_mutex);
    const auto left = std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
    if (!m_finished.wait_for(lock, left, [this] { return m_result.has_value(); }))
      return RequestOutcome::TimedOut;
    return *m_result;
  }
  // The result is stored under the mutex, so the waiter cannot miss it between its test and its
  // sleep. The thread's shared_ptr keeps this object alive even when the waiter has already gone.
  void Finish(RequestOutcome result) {
    {
      std::lock_guard lock(m_mutex);
      m_result = result;
    }
    m_finished.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_finished;
  std::optional<RequestOutcome> m_result;
};

// Requests whose thread still waits on its bus.
std::atomic<int> g_busThreadsRunning{0};

class BusConnectionManager : public IConnectionManager {
 public:
  // `busAddress` empty: the system bus.
  explicit BusConnectionManager(std::string busAddress) : m_address(std::move(busAddress)) {}

  RequestOutcome EstablishConnectionSync(const ConnectionInfo& info, int timeoutMs) override {
    // The clock starts before the thread does, so thread start and bus connection are charged to
    // the limit.
    const QDeadlineTimer deadline(std::max(timeoutMs, 0));
    auto request = std::make_shared<BusRequest>();
    // Counted before the thread exists; otherwise EndUnlessBusStalled could read 0 while it is
    // still starting.
    ++g_busThreadsRunning;
    // Everything is captured by value and `this` is not, so the manager may be destroyed while the
    // thread runs on.
    std::thread([request, info, deadline, address = m_address] {
      // Declared before the bus handle and the manager, so it is destroyed after them, on either
      // way out of the lambda.
      struct Running {
        ~Running() { --g_busThreadsRunning; }
      } running;
      // The D-Bus library keeps connections by name; putting the address in the name stops two
      // addresses from sharing one connection.
      const QDBusConnection bus =
          address.empty() ? QDBusConnection::systemBus()
                          : QDBusConnection::connectToBus(
                                QString::fromStdString(address),
                                QStringLiteral("cue-connmgr-") + QString::fromStdString(address));
      const qint64 left = deadline.remainingTime();
      if (left == 0) return request->Finish(RequestOutcome::TimedOut);
      NetworkManagerConnection manager(bus);
      // The inner deadline is built from the rest: if connecting took 4000 of 10000 ms,
      // NetworkManager gets 6000.
      request->Finish(manager.EstablishConnectionSync(info, static_cast<int>(left)));
    }).detach();
    return request->Wait(deadline);
  }

 private:
  std::string m_address;
};

}  // namespace

std::unique_ptr<IConnectionManager> CreateSystemConnectionManager() {
  return std::make_unique<BusConnectionManager>(std::string());
}

std::unique_ptr<IConnectionManager> CreateNetworkManagerAt(const std::string& busAddress) {
  return std::make_unique<BusConnectionManager>(busAddress);
}

void EndUnlessBusStalled(int status) {
  if (g_busThreadsRunning.load() == 0) return;
  // _Exit does not flush stdio buffers, so pending output would be lost without this.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace connmgr
