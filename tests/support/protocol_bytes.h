// The bytes of protocol messages as tests write and expect them, built on
// link/wire.h (the one place of the byte layout).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/wire.h"

namespace cue_test {

using wire::Le16;
using wire::Le32;

// `text` and its NUL.
inline std::string Nul(std::string_view text) { return std::string(text) + '\0'; }

// A 32-bit length, then `bytes` as given (a test decides about the NUL).
inline std::string Field(std::string_view bytes) {
  return Le32(static_cast<uint32_t>(bytes.size())) + std::string(bytes);
}

// A StatusReply text or upload name: its length with the NUL, the text, the NUL.
inline std::string TextField(std::string_view text) { return Field(Nul(text)); }

inline std::string Command(int code, int argument) {
  return std::string{static_cast<char>(kCommandPacket), static_cast<char>(code),
                     static_cast<char>(argument)};
}

inline std::string StatusQuery(int count) {
  return static_cast<char>(kStatusQuery) + Le16(static_cast<uint16_t>(count));
}

// ReadText of `text` with its NUL, as a client sends it.
inline std::string ReadText(std::string_view text) {
  return static_cast<char>(kReadText) + Le16(static_cast<uint16_t>(text.size() + 1)) + Nul(text);
}

// The head of an UploadFile sequence up to its reply: "UPF", the name's
// length with its NUL, the name and its NUL.
inline std::string UploadHead(std::string_view name) {
  return std::string(kUploadHeader, 3) + TextField(name);
}

// A StatusReply of the ready item (current -1); an empty text has length 0.
inline std::string ReadyReply(std::string_view text) {
  return Le32(static_cast<uint32_t>(-1)) + (text.empty() ? Le32(0) : TextField(text));
}

// A StatusReply of a song list; an empty entry is a length 0 (it ends the list).
inline std::string EntriesReply(int32_t current, const std::vector<std::string>& entries) {
  std::string bytes =
      Le32(static_cast<uint32_t>(current)) + Le32(static_cast<uint32_t>(entries.size()));
  for (const std::string& entry : entries) bytes += entry.empty() ? Le32(0) : TextField(entry);
  return bytes;
}

}  // namespace cue_test
