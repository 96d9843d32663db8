// Slows password guessing per client address. An attempt counts as a
// failure when its check starts (a right password takes it back), so
// guesses sent at once are counted as guesses; at most one check per
// address runs or waits at a time, and at most `maxChecks` in all. The
// first few failures cost nothing, then each further one doubles the time
// before the next attempt from that address is checked at all (up to a
// ceiling). Attempts refused are refused at once, without running the
// password hash, so a flood of guesses costs the gateway next to nothing
// and a right password from another address is checked within a few
// checks' time. The table of addresses is bounded: when it is full the
// entry whose wait ends first is forgotten. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace cueweb {

struct ThrottleLimits {
  // Failures in a row that set no wait; the next one, counted as its check
  // starts, sets the first wait (so 3: four wrong passwords are checked).
  int freeFailures = 3;
  std::chrono::milliseconds firstDelay{1000};
  std::chrono::milliseconds maxDelay{5 * 60 * 1000};
  size_t maxAddresses = 4096;
  // Checks running or waiting for the hash at once, over all addresses.
  size_t maxChecks = 16;
};

enum class Admission {
  Check,     // check it now; End() when done
  Slowed,    // the address must wait `retryAfter` (429)
  InFlight,  // a check of this address runs or waits (429)
  Full,      // `maxChecks` checks run or wait (503)
};

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LoginThrottle(ThrottleLimits limits = {});

  // Whether an attempt from `address` is checked; when it is (Check), it has
  // been counted as a failure already.
  Admission Begin(const std::string& address, std::chrono::milliseconds& retryAfter);
  // The check begun for `address` is over; a right password clears the address.
  void End(const std::string& address, bool right);

  // How long `address` must still wait before its next attempt is checked.
  std::chrono::milliseconds Wait(const std::string& address);
  size_t Size() const;
  size_t Checking() const;

  void SetClock(std::function<Clock::time_point()> now) { m_now = std::move(now); }

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point allowedFrom;
    bool checking = false;
  };
  void CountFailure(Entry& e, Clock::time_point now) const;

  ThrottleLimits m_limits;
  std::function<Clock::time_point()> m_now = [] { return Clock::now(); };
  mutable std::mutex m_mutex;
  std::map<std::string, Entry> m_entries;
  size_t m_checking = 0;
};

}  // namespace cueweb
