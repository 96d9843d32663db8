// Every bound the link puts on the server, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kDefaultPort = 1580;

// Connecting (name lookup excluded) and every wait for a reply field or for
// room to send. Expiry counts as a lost connection.
inline constexpr int kConnectTimeoutMs = 5000;
inline constexpr int kReplyTimeoutMs = 10000;

// The time limits of one link. The defaults are the limits above; tests
// shorten them on one link.
struct LinkLimits {
  int connectMs = kConnectTimeoutMs;
  int replyMs = kReplyTimeoutMs;
};

// The client keeps each status text and entry in a 260-byte buffer with its NUL.
inline constexpr size_t kStatusTextBuffer = 260;
// A StatusReply length above this is no text a server sends: the link closes.
inline constexpr int32_t kMaxStatusFieldLength = 1 << 20;
// StatusQuery counts the client's entries in 16 bits; a reply announcing
// more entries than that is refused.
inline constexpr int32_t kMaxStatusEntries = 0xFFFF;
// ReadText's length is 16 bits and counts the NUL.
inline constexpr size_t kMaxReadTextBytes = 0xFFFF;
inline constexpr size_t kUploadPiece = 1000;
