/*
 * Keeps failure counts and earliest retry times per address in one map behind one mutex. The
 * caller drives it: ask Wait first, check the password only when that is zero, then report through
 * Failed or Succeeded. Nothing here sleeps.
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
  return std::chrono::ceil<std::chrono::milliseconds>(it->second.allowedFrom - now);
}

void LoginThrottle::Failed(const std::string& address) {
  const auto now = m_now();
  std::lock_guard lock(m_mutex);
  auto it = m_entries.find(address);
  if (it == m_entries.end()) {
    if (m_entries.size() >= m_limits.maxAddresses) {
      auto first = std::min_element(m_entries.begin(), m_entries.end(), [](auto& a, auto& b) {
        return a.second.allowedFrom < b.second.allowedFrom;
      });
      m_entries.erase(first);
    }
    it = m_entries.emplace(address, Entry{0, now}).first;
  }
  Entry& e = it->second;
  e.failures = std::min(e.failures + 1, 64);
  // With the default limits failures 1 to 3 set no wait, the 4th sets 1 s, the 5th 2 s and the
  // 12th 256 s; the 13th reaches 512 s and is cut to 300 s.
  const int over = e.failures - m_limits.freeFailures;
  if (over <= 0) return;
  auto delay = m_limits.firstDelay;
  for (int i = 1; i < over && delay < m_limits.maxDelay; ++i) delay *= 2;
  e.allowedFrom = now + std::min(delay, m_limits.maxDelay);
}

void LoginThrottle::Succeeded(const std::string& address) {
  std::lock_guard lock(m_mutex);
  m_entries.erase(address);
}

size_t LoginThrottle::Size() const {
  std::lock_guard lock(m_mutex);
  return m_entries.size();
}

}  // namespace cueweb
