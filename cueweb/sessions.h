// Who is logged in: sessions named by a random 128-bit token (the cookie),
// each with its own CSRF token, ending after a time idle or in all, or at
// logout. Only a hash of each session token is kept, so a token is looked
// up without comparing secrets byte by byte. The number of sessions is
// bounded: a new one past the bound ends the one used least recently.
// Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace cueweb {

struct SessionLimits {
  std::chrono::seconds idle{30 * 60};
  std::chrono::seconds lifetime{12 * 60 * 60};
  size_t maxSessions = 256;
};

class SessionStore {
 public:
  using Clock = std::chrono::steady_clock;
  explicit SessionStore(SessionLimits limits = {});

  struct Session {
    std::string token;  // the cookie's value
    std::string csrf;   // must come with every state-changing request
  };
  Session Create();
  // The CSRF token of the live session named by `token`; it counts as a use.
  // nullopt for an unknown, ended or malformed token.
  std::optional<std::string> Find(std::string_view token);
  // Ends the session; false when there was none.
  bool Remove(std::string_view token);
  size_t Size() const;
  const SessionLimits& Limits() const { return m_limits; }

  // Tests move time on.
  void SetClock(std::function<Clock::time_point()> now) { m_now = std::move(now); }

 private:
  struct Entry {
    std::string csrf;
    Clock::time_point created;
    Clock::time_point used;
  };
  static std::optional<std::string> Key(std::string_view token);
  void DropExpired(Clock::time_point now);

  SessionLimits m_limits;
  std::function<Clock::time_point()> m_now = [] { return Clock::now(); };
  mutable std::mutex m_mutex;
  std::map<std::string, Entry> m_sessions;
};

}  // namespace cueweb
