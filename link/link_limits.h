// Every bound the link puts on the server, in one place (the limits the
// formats themselves set are in wire.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/wire.h"

// Looking the server's name up and connecting to it, together.
inline constexpr int kConnectTimeoutMs = 5000;
// Every wait for a reply field or for room to send.
inline constexpr int kReplyTimeoutMs = 10000;
// Every exchange as a whole: connecting with its name lookup and greeting, a
// status exchange, any command; not an upload, which a big file on a slow
// line makes long (each of its pieces has the reply limit).
inline constexpr int kExchangeTimeoutMs = 30000;
// Expiry of any of them counts as a lost connection: the link closes.

// While an upload waits for room to send, it looks this often whether it
// is to go on (UploadHandlers::keepGoing), so abandoning it takes effect
// even when the server has stopped reading.
inline constexpr int kUploadTickMs = 250;
// An upload keeps at most about this many bytes queued in the system that
// the server has not been sent yet: the progress then follows what the
// server takes, in small steps, instead of what the system has buffered.
inline constexpr int kUploadUnsentBytes = 128 * 1024;

// The time limits of one link. The defaults are the limits above; tests
// shorten them on one link.
struct LinkLimits {
  int connectMs = kConnectTimeoutMs;
  int replyMs = kReplyTimeoutMs;
  int exchangeMs = kExchangeTimeoutMs;
};

// A StatusReply length above this is no text a server sends: the link closes.
inline constexpr int32_t kMaxStatusFieldLength = 1 << 20;
// StatusQuery counts the client's entries in 16 bits; a reply announcing
// more entries than that is refused.
inline constexpr int32_t kMaxStatusEntries = 0xFFFF;
