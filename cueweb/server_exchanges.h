// The gateway's road to the broadcast server: every request that needs the
// server becomes one exchange, run as cuectl runs one (connect and greet,
// the command, leave), each on a link of its own with the link's bounds.
// Exchanges take turns in the order they came, never two at once, so the
// bytes of one are never mixed with another's. The line of waiting requests
// is bounded in length and in time; a request that gets no turn is told so
// and nothing of it reaches the server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "link/control_link.h"

namespace cueweb {

struct ServerTarget {
  std::string host;  // UTF-8 name or address
  int port = kDefaultPort;
  LinkLimits limits;
};

struct QueueLimits {
  size_t maxWaiting = 64;
  std::chrono::milliseconds maxWait{60000};
};

enum class TurnOutcome {
  Ran,          // connected and greeted; the work ran
  NotConnected, // the connection or greeting failed: `line` says how, nothing was sent
  Busy,         // no turn within the bounds: nothing was sent
};

struct Turn {
  TurnOutcome outcome = TurnOutcome::Busy;
  const char* line = nullptr;  // the connect line when it failed (UTF-8)
};

class ServerExchanges {
 public:
  explicit ServerExchanges(ServerTarget target, QueueLimits limits = {});
  ServerExchanges(const ServerExchanges&) = delete;
  ServerExchanges& operator=(const ServerExchanges&) = delete;

  // Waits for this request's turn, connects, runs `work` on the open link,
  // then leaves. `work` is not run unless the greeting was accepted.
  Turn Run(const std::function<void(CControlLink&)>& work);

  // Requests waiting now (not counting the one running).
  size_t Waiting() const;
  const ServerTarget& Target() const { return m_target; }

 private:
  bool TakeTurn();
  void EndTurn();

  ServerTarget m_target;
  QueueLimits m_limits;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<uint64_t> m_line;  // tickets of the waiting requests, in order
  uint64_t m_nextTicket = 0;
  bool m_running = false;
};

}  // namespace cueweb
