// The password: stored only as a salted Argon2id hash (libsodium's
// crypto_pwhash_str form, "$argon2id$v=19$m=...,t=...,p=...$salt$hash"),
// never in the clear.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cueweb {

// A password is 1 to this many bytes (a line typed by a person).
inline constexpr size_t kMaxPasswordBytes = 1024;
// --set-password takes no password shorter than this many characters.
inline constexpr size_t kMinPasswordChars = 12;

// Why --set-password refuses `password` (UTF-8), in words; nullopt when it
// is long enough and not too long.
std::optional<std::string> NewPasswordProblem(std::string_view password);

struct HashCost {
  unsigned long long ops;
  size_t memoryBytes;
};
// What --set-password uses: libsodium's interactive cost (64 MiB, a fraction
// of a second), enough for a password that a slowed login guards as well.
HashCost InteractiveCost();
// The least cost the library allows (tests, where speed matters).
HashCost LeastCost();

// False when libsodium cannot start (no random source).
bool StartCrypto();

// The hash of `password` with a fresh random salt; nullopt when the
// password is empty or too long, or memory runs out.
std::optional<std::string> HashPassword(std::string_view password,
                                        HashCost cost = InteractiveCost());

// True when `stored` is a hash this program can check, with a memory cost
// it will pay (at most 1 GiB); `problem` says why not.
bool IsUsableHash(const std::string& stored, std::string& problem);

// True when `password` matches `stored`. Checks run one at a time, in the
// order they came (each may take 64 MiB), so many logins at once cannot
// exhaust memory. When its turn comes a check first asks `stillWanted`
// (when given): false skips the hash (the client has gone) and answers false.
bool CheckPassword(std::string_view password, const std::string& stored,
                   const std::function<bool()>& stillWanted = {});

// Hashes run by CheckPassword since the program started.
size_t PasswordChecksRun();

// 16 random bytes as 32 lowercase hex digits (session and CSRF tokens).
std::string RandomToken();

// Compares in a time that does not depend on where the texts differ.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace cueweb
