#include "cueweb/server_exchanges.h"

#include <algorithm>

#include "link/status_lines.h"

namespace cueweb {

ServerExchanges::ServerExchanges(ServerTarget target, QueueLimits limits)
    : m_target(std::move(target)), m_limits(limits) {}

bool ServerExchanges::TakeTurn() {
  std::unique_lock lock(m_mutex);
  if (m_line.size() >= m_limits.maxWaiting) return false;
  const uint64_t ticket = m_nextTicket++;
  m_line.push_back(ticket);
  const auto until = std::chrono::steady_clock::now() + m_limits.maxWait;
  bool mine = m_changed.wait_until(lock, until,
                                   [&] { return !m_running && m_line.front() == ticket; });
  if (!mine) {
    m_line.erase(std::find(m_line.begin(), m_line.end(), ticket));
    m_changed.notify_all();  // the next in line may be first now
    return false;
  }
  m_line.pop_front();
  m_running = true;
  return true;
}

void ServerExchanges::EndTurn() {
  {
    std::lock_guard lock(m_mutex);
    m_running = false;
  }
  m_changed.notify_all();
}

Turn ServerExchanges::Run(const std::function<void(CControlLink&)>& work) {
  Turn turn;
  if (!TakeTurn()) return turn;
  struct End {
    ServerExchanges* self;
    ~End() { self->EndTurn(); }
  } end{this};
  CControlLink link;
  link.SetLimits(m_target.limits);
  ConnectOutcome connected = link.Connect(m_target.host, m_target.port);
  if (connected != ConnectOutcome::Connected) {
    turn.outcome = TurnOutcome::NotConnected;
    // A greeting the server did not accept shows no line in the dialogs;
    // here nothing was sent either, which is what this line says.
    turn.line = ConnectLine(connected);
    if (!turn.line) turn.line = status_lines::kNotConnected;
    return turn;
  }
  work(link);
  link.Leave();
  turn.outcome = TurnOutcome::Ran;
  return turn;
}

size_t ServerExchanges::Waiting() const {
  std::lock_guard lock(m_mutex);
  return m_line.size();
}

}  // namespace cueweb
