// Every bound the link puts on the server, in one place (the limits the
// formats themselves set are in wire.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/wire.h"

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

// A StatusReply length above this is no text a server sends: the link closes.
inline constexpr int32_t kMaxStatusFieldLength = 1 << 20;
// StatusQuery counts the client's entries in 16 bits; a reply announcing
// more entries than that is refused.
inline constexpr int32_t kMaxStatusEntries = 0xFFFF;
