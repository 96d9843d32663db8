/*
 * Hashes and checks passwords with libsodium, and makes and compares random tokens. A check must
 * pass the length bounds and IsUsableHash before it joins the line in g_checks, so a refused one
 * never waits. It then keeps its turn until the hash is done; g_checks and g_checksRun are shared
 * by all threads. StartCrypto has to succeed before the other calls that use libsodium.
 */
#include "cueweb/password_hash.h"

#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace cueweb {

namespace {

constexpr size_t kMaxMemoryBytes = size_t(1) << 30;

// A line of checks served in the order they came (a ticket lock): a plain
// mutex lets a busy caller take it again and again ahead of a waiting one.
class CheckLine {
 public:
  void Enter() {
    std::unique_lock lock(m_mutex);
    const uint64_t mine = m_next++;
    // The test runs under the mutex, so a turn that came before the wait began is not missed. The
    // first ticket is 0 and m_serving starts at 0, so it goes straight in.
    m_turn.wait(lock, [&] { return m_serving == mine; });
  }
  void Leave() {
    {
      std::lock_guard lock(m_mutex);
      ++m_serving;
    }
    // The waiters share one condition variable: waking just one could pick a ticket whose turn it
    // is not, and the right one would sleep on.
    m_turn.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_turn;
  uint64_t m_next = 0;
  uint64_t m_serving = 0;
};

CheckLine g_checks;
std::atomic<size_t> g_checksRun{0};

size_t Utf8Characters(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    // Bytes of the form 10xxxxxx continue a character and are not counted: C3 A9 is one character,
    // as only C3 counts.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

std::optional<std::string> NewPasswordProblem(std::string_view password) {
  if (password.size() > kMaxPasswordBytes)
    return "the password is longer than " + std::to_string(kMaxPasswordBytes) + " bytes";
  const size_t characters = Utf8Characters(password);
  if (characters < kMinPasswordChars)
    return "the password has " + std::to_string(characters) + " characters; it needs at least " +
           std::to_string(kMinPasswordChars) + " (a few words in a row are easy to remember)";
  return std::nullopt;
}

size_t PasswordChecksRun() { return g_checksRun.load(); }

HashCost InteractiveCost() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

HashCost LeastCost() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

// sodium_init gives 1 when the library was already started, so only a negative result is a
// failure.
bool StartCrypto() { return sodium_init() >= 0; }

std::optional<std::string> HashPassword(std::string_view password, HashCost cost) {
  if (password.empty() || password.size() > kMaxPasswordBytes) return std::nullopt;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.ops, cost.memoryBytes,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return std::nullopt;
  return std::string(out);
}

bool IsUsableHash(const std::string& stored, std::string& problem) {
  if (stored.empty()) {
    problem = "no password is set (cueweb --set-password)";
    return false;
  }
  // crypto_pwhash_STRBYTES counts the closing NUL, so the text itself must be shorter.
  if (stored.size() >= crypto_pwhash_STRBYTES || stored.rfind("$argon2id$", 0) != 0) {
    problem = "the password hash is no Argon2id hash of this program (set it again)";
    return false;
  }
  // The memory cost is written as m=KIB; a hash that asks for more than we
  // will spend on one login is refused instead of tried.
  size_t m = stored.find("$m=");
  if (m == std::string::npos) {
    problem = "the password hash has no memory cost";
    return false;
  }
  unsigned long long kib = 0;
  for (size_t i = m + 3; i < stored.size() && stored[i] >= '0' && stored[i] <= '9'; ++i) {
    kib = kib * 10 + static_cast<unsigned>(stored[i] - '0');
    // Tested after each digit, so kib is at most 1048576 before the next multiplication and a long
    // run of digits cannot overflow it.
    if (kib > kMaxMemoryBytes / 1024) {
      problem = "the password hash asks for more than 1 GiB to check";
      return false;
    }
  }
  // A result of 1 means a valid hash of another cost, which still passes; only -1, an unreadable
  // one, is refused.
  if (crypto_pwhash_str_needs_rehash(stored.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                     crypto_pwhash_MEMLIMIT_INTERACTIVE) < 0) {
    problem = "the password hash is damaged (set it again)";
    return false;
  }
  return true;
}

bool CheckPassword(std::string_view password, const std::string& stored,
                   const std::function<bool()>& stillWanted) {
  if (password.empty() || password.size() > kMaxPasswordBytes) return false;
  std::string problem;
  if (!IsUsableHash(stored, problem)) return false;
  g_checks.Enter();
  // Gives the turn up on every way out, also when stillWanted throws; a turn kept would block
  // every later check.
  struct Leave {
    ~Leave() { g_checks.Leave(); }
  } leave;
  if (stillWanted && !stillWanted()) return false;
  ++g_checksRun;
  return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

std::string RandomToken() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return std::string(hex, sizeof bytes * 2);
}

bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace cueweb
