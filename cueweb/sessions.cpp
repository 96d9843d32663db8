/*
 * Keeps sessions in a map from the hash of a token to its CSRF token and two times. Key makes that
 * map key for Create, Find and Remove, and the map is touched only under m_mutex. Expired entries
 * go when Create sweeps them or Find meets them, as no timer runs here.
 */
#include "cueweb/sessions.h"

#include <sodium.h>

#include <algorithm>

#include "cueweb/password_hash.h"

namespace cueweb {

SessionStore::SessionStore(SessionLimits limits) : m_limits(limits) {}

std::optional<std::string> SessionStore::Key(std::string_view token) {
  // Only the form RandomToken makes is hashed; other input is refused before the lock is taken.
  if (token.size() != 32) return std::nullopt;
  for (char c : token) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                     token.size(), nullptr, 0);
  return std::string(reinterpret_cast<const char*>(hash), sizeof hash);
}

// The caller already holds m_mutex.
void SessionStore::DropExpired(Clock::time_point now) {
  std::erase_if(m_sessions, [&](const auto& item) {
    const Entry& e = item.second;
    return now - e.used >= m_limits.idle || now - e.created >= m_limits.lifetime;
  });
}

SessionStore::Session SessionStore::Create() {
  Session session{RandomToken(), RandomToken()};
  const auto now = m_now();
  std::lock_guard lock(m_mutex);
  // Expired sessions go first, so a live one is ended only when the bound is still reached.
  DropExpired(now);
  while (!m_sessions.empty() && m_sessions.size() >= m_limits.maxSessions) {
    auto oldest = std::min_element(m_sessions.begin(), m_sessions.end(),
                                   [](auto& a, auto& b) { return a.second.used < b.second.used; });
    m_sessions.erase(oldest);
  }
  // Key has a value here, as RandomToken gives 32 lowercase hex digits.
  m_sessions[*Key(session.token)] = Entry{session.csrf, now, now};
  return session;
}

std::optional<std::string> SessionStore::Find(std::string_view token) {
  auto key = Key(token);
  if (!key) return std::nullopt;
  const auto now = m_now();
  std::lock_guard lock(m_mutex);
  auto it = m_sessions.find(*key);
  if (it == m_sessions.end()) return std::nullopt;
  Entry& e = it->second;
  if (now - e.used >= m_limits.idle || now - e.created >= m_limits.lifetime) {
    m_sessions.erase(it);
    return std::nullopt;
  }
  // A use restarts the idle time but not the lifetime: by default, a session used every minute
  // still ends 12 hours after Create.
  e.used = now;
  return e.csrf;
}

bool SessionStore::Remove(std::string_view token) {
  auto key = Key(token);
  if (!key) return false;
  std::lock_guard lock(m_mutex);
  return m_sessions.erase(*key) > 0;
}

size_t SessionStore::Size() const {
  std::lock_guard lock(m_mutex);
  return m_sessions.size();
}

}  // namespace cueweb
