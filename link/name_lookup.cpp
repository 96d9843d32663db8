/*
 * Turns a host and port into IPv4 stream addresses without holding the caller much past its
 * deadline. LookUpBefore answers dotted addresses on the calling thread when no resolver is given;
 * anything else goes to a detached thread, which leaves its result in a shared Pending and wakes
 * the caller. A failed lookup comes back as a value, with a nonzero error and a text.
 */
#include "link/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

std::optional<sockaddr_in> NumericAddress(const std::string& host, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // inet_pton returns 1 only for a complete dotted address, so a name falls through to the real
  // lookup.
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return std::nullopt;
  return address;
}

// What the caller and the helper share; the last of them to let go frees it.
struct Pending {
  std::mutex mutex;
  std::condition_variable done;
  // Guarded by the mutex and empty until the helper has answered; a failed lookup fills it too, so
  // the wait ends early on failures as well.
  std::optional<LookupResult> result;
};

}  // namespace

LookupResult SystemLookup(const std::string& host, int port) {
  LookupResult result;
  if (auto numeric = NumericAddress(host, port)) {
    result.addresses.push_back(*numeric);
    return result;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0 || !found) {
    // Only EAI_SYSTEM leaves its reason in errno. The other codes are getaddrinfo's own numbers,
    // so they become EHOSTUNREACH and keep their meaning in the text.
    result.error = rc == EAI_SYSTEM ? errno : EHOSTUNREACH;
    // An error of 0 would read as found.
    if (result.error == 0) result.error = EHOSTUNREACH;
    result.text = host + ": " + (rc == EAI_SYSTEM ? std::strerror(result.error) : gai_strerror(rc));
    if (found) freeaddrinfo(found);
    return result;
  }
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in address;
      std::memcpy(&address, a->ai_addr, sizeof address);
      result.addresses.push_back(address);
    }
  }
  freeaddrinfo(found);
  if (result.addresses.empty()) {
    result.error = EHOSTUNREACH;
    result.text = host + ": no IPv4 address";
  }
  return result;
}

LookupResult LookUpBefore(const Resolver& resolver, const std::string& host, int port,
                          std::chrono::steady_clock::time_point deadline) {
  if (!resolver) {
    if (auto numeric = NumericAddress(host, port)) return {{*numeric}, 0, {}};
  }
  auto pending = std::make_shared<Pending>();
  Resolver run = resolver ? resolver : Resolver(SystemLookup);
  try {
    // The thread can outlive this call, so it holds copies and its own share of pending, no
    // references.
    std::thread([pending, run = std::move(run), host, port] {
      // Runs without the lock: a waiter must get the mutex back to return at its deadline.
      LookupResult result = run(host, port);
      std::lock_guard lock(pending->mutex);
      pending->result = std::move(result);
      pending->done.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return {{}, e.code().value() ? e.code().value() : EAGAIN, "no thread for the name lookup"};
  }
  // Declared after pending, so the mutex is unlocked before this share of it is let go.
  std::unique_lock lock(pending->mutex);
  // The predicate catches an answer that came before the wait began and ignores spurious wakeups.
  if (!pending->done.wait_until(lock, deadline, [&] { return pending->result.has_value(); })) {
    return {{}, ETIMEDOUT, host + ": the name lookup did not answer in time"};
  }
  return std::move(*pending->result);
}
