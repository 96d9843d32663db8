// Slows password guessing per client address: the first few failures cost
// nothing, then each further failure doubles the time before the next
// attempt from that address is checked at all (up to a ceiling). Attempts
// that come earlier are refused unchecked, without running the password
// hash, so a flood of guesses costs the gateway next to nothing. A correct
// password resets the address. The table of addresses is bounded: when it
// is full the entry whose wait ends first is forgotten. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace cueweb {

struct ThrottleLimits {
  int freeFailures = 3;
  std::chrono::milliseconds firstDelay{1000};
  std::chrono::milliseconds maxDelay{5 * 60 * 1000};
  size_t maxAddresses = 4096;
};

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LoginThrottle(ThrottleLimits limits = {});

  // How long `address` must still wait before its next attempt is checked;
  // zero when it may try now.
  std::chrono::milliseconds Wait(const std::string& address);
  void Failed(const std::string& address);
  void Succeeded(const std::string& address);
  size_t Size() const;

  void SetClock(std::function<Clock::time_point()> now) { m_now = std::move(now); }

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point allowedFrom;
  };
  ThrottleLimits m_limits;
  std::function<Clock::time_point()> m_now = [] { return Clock::now(); };
  mutable std::mutex m_mutex;
  std::map<std::string, Entry> m_entries;
};

}  // namespace cueweb
