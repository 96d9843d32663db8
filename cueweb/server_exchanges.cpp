#include "cueweb/server_exchanges.h"

#include <algorithm>

#include "commands/status_lines.h"

namespace cueweb {

ServerExchanges::ServerExchanges(ServerTarget target, QueueLimits limits)
    : m_target(std::move(target)), m_limits(limits) {}

ServerExchanges::~ServerExchanges() {
  if (m_kept) m_kept->Leave();
}

bool ServerExchanges::TakeTurn() {
  std::unique_lock lock(m_mutex);
  if (m_line.size() >= m_limits.maxWaiting) return false;
  std::condition_variable me;
  m_line.push_back(&me);
  const auto until = std::chrono::steady_clock::now() + m_limits.maxWait;
  const bool mine = me.wait_until(lock, until, [&] { return !m_running && m_line.front() == &me; });
  if (!mine) {
    const bool wasFirst = m_line.front() == &me;
    m_line.erase(std::find(m_line.begin(), m_line.end(), &me));
    // The next in line may be first now.
    if (wasFirst && !m_line.empty()) m_line.front()->notify_one();
    // A link kept open for this request, with nobody else to take it, is
    // left rather than held open with nothing to carry.
    std::unique_ptr<CControlLink> unwanted;
    if (m_line.empty() && !m_running) unwanted = std::move(m_kept);
    lock.unlock();
    if (unwanted) unwanted->Leave();
    return false;
  }
  m_line.pop_front();
  m_running = true;
  return true;
}

std::unique_ptr<CControlLink> ServerExchanges::TakeKeptLink() {
  std::unique_ptr<CControlLink> link;
  {
    std::lock_guard lock(m_mutex);
    link = std::move(m_kept);
  }
  if (link && !link->StillOpen()) link.reset();
  return link;
}

void ServerExchanges::EndTurn(std::unique_ptr<CControlLink> link) {
  {
    std::lock_guard lock(m_mutex);
    m_running = false;
    if (!m_line.empty()) {
      if (link && link->IsConnected()) m_kept = std::move(link);
      m_line.front()->notify_one();
    }
  }
  if (link) link->Leave();
}

Turn ServerExchanges::Run(const std::function<void(CControlLink&)>& work) {
  Turn turn;
  if (!TakeTurn()) return turn;
  // The turn ends however this returns; the link goes with it.
  struct End {
    ServerExchanges* self;
    std::unique_ptr<CControlLink> link;
    ~End() { self->EndTurn(std::move(link)); }
  } end{this, TakeKeptLink()};
  if (!end.link) {
    end.link = std::make_unique<CControlLink>();
    end.link->SetLimits(m_target.limits);
    ConnectOutcome connected = end.link->Connect(m_target.host, m_target.port);
    if (connected != ConnectOutcome::Connected) {
      turn.outcome = TurnOutcome::NotConnected;
      // A greeting the server did not accept has no connect line of its own
      // (the dialogs show their connect-failure line); here nothing was
      // sent, which is what this line says.
      turn.line = ConnectLine(connected);
      if (!turn.line) turn.line = status_lines::kNotConnected;
      return turn;
    }
  }
  work(*end.link);
  turn.outcome = TurnOutcome::Ran;
  return turn;
}

size_t ServerExchanges::Waiting() const {
  std::lock_guard lock(m_mutex);
  return m_line.size();
}

}  // namespace cueweb
