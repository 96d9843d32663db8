// Every bound the broadcast server puts on its clients, in one place. They
// match the stand-in server's, so a remote that works against one works
// against the other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cuebell {

// Open connections at once, and from one address (half, so one machine
// cannot take every place).
inline constexpr int kMaxClients = 32;
inline constexpr int kMaxClientsPerAddress = kMaxClients / 2;
// A connection that sends no byte this long after it was accepted is
// closed; the remotes greet at once.
inline constexpr int kFirstByteTimeoutMs = 10000;
// Longest wait for the rest of a message once its first byte came, for
// each piece of upload content, and for a client to take its replies.
inline constexpr int kStallTimeoutMs = 10000;
// An upload name (with its NUL) longer than this is no name a remote sends:
// the connection closes.
inline constexpr uint32_t kMaxUploadNameLength = 4096;
// Replies waiting for a client that does not read them; past this the
// server reads nothing more from it until they have gone.
inline constexpr size_t kMaxPendingReply = 1 << 20;
// Announcements waiting behind the one being spoken; more are dropped
// with a log line.
inline constexpr size_t kMaxQueuedAnnouncements = 8;
// Longest announcement spoken; the rest of a longer text is cut off.
inline constexpr int kMaxSpeechSeconds = 600;
// An item whose start time passed this long ago is not played any more
// (the server was down, busy or the clock stepped over it).
inline constexpr int kLateGraceSeconds = 5;
// The timetable timer wakes at least this often to look at the clock. Its
// waits run on the monotonic clock, so after the wall clock steps forward
// an item just past the new time is noticed within this much: short enough
// to keep such an item inside the grace above and under a second late.
inline constexpr int kTimetableRecheckMs = 1000;

}  // namespace cuebell
