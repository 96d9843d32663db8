// The request for the handheld's data connection: a synchronous request to
// the system's connection manager for a connection to the Internet, bounded
// by a time limit. On Linux the system's manager is NetworkManager, reached
// over D-Bus; where it does not run, every request fails at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QDBusConnection;

namespace connmgr {

// Fields of the request that are valid (params).
inline constexpr uint32_t kParamDestinationNetwork = 0x1;
// The destination network "the Internet".
inline constexpr const char* kDestinationInternet = "{436EF144-B4FB-4863-A041-8F905A62C572}";

// The connection request: what a manager reads of it. Proxies, priority and
// sharing are the system's own choice here (NetworkManager decides them per
// connection), so the request does not carry them.
struct ConnectionInfo {
  uint32_t params = 0;    // which fields below are valid
  bool disabled = false;  // a disabled request is refused
  std::string destinationNetwork;
};

enum class RequestOutcome {
  Granted,   // the connection is up
  Failed,    // refused, or no manager to ask
  TimedOut,  // the limit ran out first
};

class IConnectionManager {
 public:
  virtual ~IConnectionManager() = default;
  // Asks for the connection described by `info` and waits for it at most
  // `timeoutMs` milliseconds. The connection granted is kept by the system
  // (never released by the caller). The call blocks for up to the limit
  // (10 s for the handheld's request): make it off the interface thread,
  // from the exchange runner's worker, never from the GUI thread.
  virtual RequestOutcome EstablishConnectionSync(const ConnectionInfo& info, int timeoutMs) = 0;
};

// The system's manager: NetworkManager on the system bus. Making it does no
// input or output: the bus is connected inside each request, within the
// request's limit, so a bus daemon that does not answer (at the connection
// or at any call) costs one limit and a failure, never a longer wait.
std::unique_ptr<IConnectionManager> CreateSystemConnectionManager();
// The same on the bus at the D-Bus address `busAddress`.
std::unique_ptr<IConnectionManager> CreateNetworkManagerAt(const std::string& busAddress);
// NetworkManager on a bus already connected (tests give a private bus with a
// stand-in). Every call it makes waits at most until the request's limit.
std::unique_ptr<IConnectionManager> CreateNetworkManagerConnection(const QDBusConnection& bus);

// A request that ended at its limit may leave the bus library's connection
// thread waiting on a bus daemon that never answers, and the library's exit
// handler waits for that thread without end: a program that made requests
// calls this as its last step. While such a wait lasts, it ends the process
// at once with `status` (output flushed, no exit handlers: every file and
// link of the program is closed by then); otherwise it returns.
void EndUnlessBusStalled(int status);

}  // namespace connmgr

inline constexpr int kGprsTimeoutMs = 10000;
// Asks `manager` synchronously, with a limit of 10 s, for a connection to
// the Internet; true when it reports success. Tests give a shorter limit.
// Blocking, like the request itself: run it through the exchange runner.
bool ConnectGprs(connmgr::IConnectionManager& manager, int timeoutMs = kGprsTimeoutMs);
