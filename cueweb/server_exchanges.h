// The gateway's road to the broadcast server: every request that needs the
// server becomes one exchange, run as cuectl runs one (connect and greet,
// the command, leave), on a link with the link's bounds. Exchanges take
// turns in the order they came, never two at once, so the bytes of one are
// never mixed with another's. While others wait, the link stays open from
// one turn to the next, so a busy moment pays one connect and greeting for
// the lot instead of one each; the last in line leaves. The line of waiting
// requests is bounded in length and in time; a request that gets no turn is
// told so and nothing of it reaches the server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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
  Ran,           // connected and greeted; the work ran
  NotConnected,  // the connection or greeting failed: `line` says how, nothing was sent
  Busy,          // no turn within the bounds: nothing was sent
};

struct Turn {
  TurnOutcome outcome = TurnOutcome::Busy;
  const char* line = nullptr;  // the connect line when it failed (UTF-8)
};

class ServerExchanges {
 public:
  explicit ServerExchanges(ServerTarget target, QueueLimits limits = {});
  ~ServerExchanges();  // leaves a link still open
  ServerExchanges(const ServerExchanges&) = delete;
  ServerExchanges& operator=(const ServerExchanges&) = delete;

  // Waits for this request's turn, connects (or takes the link the turn
  // before left open), runs `work` on the open link, then leaves, or hands
  // the link on when a request waits. `work` is not run unless the greeting
  // was accepted.
  Turn Run(const std::function<void(CControlLink&)>& work);

  // Requests waiting now (not counting the one running).
  size_t Waiting() const;
  const ServerTarget& Target() const { return m_target; }

 private:
  bool TakeTurn();
  // The link the turn before left open, when the server has not closed it.
  std::unique_ptr<CControlLink> TakeKeptLink();
  // Ends the running turn: `link`, open after its work, is kept for the next
  // in line when one waits, and left when none does.
  void EndTurn(std::unique_ptr<CControlLink> link);

  ServerTarget m_target;
  QueueLimits m_limits;
  mutable std::mutex m_mutex;
  // The waiting requests, in order, each woken alone when its turn may have
  // come: with fifty waiting, waking them all at every turn's end cost more
  // than the turns.
  std::deque<std::condition_variable*> m_line;
  bool m_running = false;
  std::unique_ptr<CControlLink> m_kept;  // open and greeted, between two turns
};

}  // namespace cueweb
