/*
 * Keeps one entry per address with its failure count, the time from which its next attempt may be
 * checked, and whether a check is under way. A caller asks Begin, runs the password check only on
 * Check, and then calls End, which frees the slot and settles the count. The table and the running
 * total of checks share one mutex, which is not held while the password itself is checked.
 */
#include "cueweb/login_throttle.h"

#include <algorithm>

namespace cueweb {

LoginThrottle::LoginThrottle(ThrottleLimits limits) : m_limits(limits) {}

std::chrono::milliseconds LoginThrottle::Wait(const std::string& address) {
  const auto now = m_now();
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(address);
  if (it == m_entries.end() || it->second.allowedFrom <= now) return std::chrono::milliseconds(0);
  // Rounded up, so a remainder under a millisecond is not reported as no wait.
  return std::chrono::ceil<std::chrono::milliseconds>(it->second.allowedFrom - now);
}

void LoginThrottle::CountFailure(Entry& e, Clock::time_point now) const {
  // The cap keeps the counter from overflowing under endless failures.
  e.failures = std::min(e.failures + 1, 64);
  const int over = e.failures - m_limits.freeFailures;
  if (over <= 0) return;
  auto delay = m_limits.firstDelay;
  // With the default limits the 4th failure waits 1 s, the 5th 2 s and the 12th 256 s; the 13th
  // would reach 512 s and is cut to 300 s.
  for (int i = 1; i < over && delay < m_limits.maxDelay; ++i) delay *= 2;
  e.allowedFrom = now + std::min(delay, m_limits.maxDelay);
}

Admission LoginThrottle::Begin(const std::string& address, std::chrono::milliseconds& retryAfter) {
  const auto now = m_now();
  retryAfter = std::chrono::milliseconds(0);
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(address);
  if (it != m_entries.end()) {
    if (it->second.checking) return Admission::InFlight;
    if (it->second.allowedFrom > now) {
      retryAfter = std::chrono::ceil<std::chrono::milliseconds>(it->second.allowedFrom - now);
      return Admission::Slowed;
    }
  }
  if (m_checking >= m_limits.maxChecks) return Admission::Full;
  if (it == m_entries.end()) {
    if (m_entries.size() >= m_limits.maxAddresses) {
      // Forget the entry whose wait ends first, never one being checked
      // (its End must find it).
      auto first = m_entries.end();
      for (auto e = m_entries.begin(); e != m_entries.end(); ++e) {
        if (!e->second.checking &&
            (first == m_entries.end() || e->second.allowedFrom < first->second.allowedFrom))
          first = e;
      }
      // Reached only when every entry in the table is being checked.
      if (first == m_entries.end()) return Admission::Full;
      m_entries.erase(first);
    }
    it = m_entries.emplace(address, Entry{0, now, false}).first;
  }
  CountFailure(it->second, now);
  it->second.checking = true;
  ++m_checking;
  return Admission::Check;
}

void LoginThrottle::End(const std::string& address, bool right) {
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(address);
  // An End without a running check changes nothing, so m_checking cannot drop below zero.
  if (it == m_entries.end() || !it->second.checking) return;
  it->second.checking = false;
  --m_checking;
  // A wrong password keeps the entry, with the count and wait that Begin already set.
  if (right) m_entries.erase(it);
}

size_t LoginThrottle::Size() const {
  std::lock_guard lock(m_mutex);
  return m_entries.size();
}

size_t LoginThrottle::Checking() const {
  std::lock_guard lock(m_mutex);
  return m_checking;
}

}  // namespace cueweb
