// Waiting on the socket, and reading a reply of many fields with few system
// calls (the status exchange). Internal to the link.
#pragma once

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "link/wire.h"

namespace link_detail {

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, at least 0.
int MsLeft(Clock::time_point deadline);
// Waits until `fd` is ready for `events` (or has an error to report) or the
// deadline passes. 0 when ready, else ETIMEDOUT or poll's errno.
int WaitFor(int fd, short events, Clock::time_point deadline);

// The time limit of one field of a reply: the reply limit, counted from the
// first time the field has to be waited for, and never past the end of the
// exchange. The clock is read only when there is something to wait for, so
// a field that has already arrived costs no clock reading.
class FieldTimer {
 public:
  FieldTimer(int replyMs, Clock::time_point exchangeDeadline)
      : m_replyMs(replyMs), m_exchangeDeadline(exchangeDeadline) {}
  Clock::time_point Deadline();

 private:
  int m_replyMs;
  Clock::time_point m_exchangeDeadline;
  Clock::time_point m_deadline{};
  bool m_started = false;
};

// A window over the socket. It looks at what has arrived (MSG_PEEK) and
// takes from the socket only the bytes the reader has used, so the stream
// stays in step: nothing after the reply is taken. When a field is not
// complete yet, the bytes looked at so far are taken (they all belong to
// that field), so that waiting for the rest finds the socket empty.
// Taking does not copy the bytes again where the system allows it (TCP).
// Errors are 0, an errno, ETIMEDOUT for a limit, or kEndOfStream.
class ReceiveWindow {
 public:
  static constexpr int kEndOfStream = -1;

  // `buffer` of `capacity` bytes is the window; it outlives this object.
  // `justAsked`: the reply has only just been asked for, so the first look
  // waits for it instead of finding the socket empty first.
  ReceiveWindow(int fd, char* buffer, size_t capacity, bool justAsked = false)
      : m_fd(fd), m_buffer(buffer), m_capacity(capacity), m_waitFirst(justAsked) {}

  // The bytes after the used ones that the window holds.
  const char* Data() const { return m_buffer + m_pos; }
  size_t Available() const { return m_have - m_pos; }
  // Marks `size` bytes (at most Available()) used.
  void Use(size_t size) { m_pos += size; }

  // Makes sure the next `size` bytes (at most the capacity) are in the
  // window, waiting within the field's limit.
  int Need(size_t size, FieldTimer& timer) { return Available() >= size ? 0 : Fill(size, timer); }
  // Copies the next `size` bytes (at most the capacity) to `out`.
  int Read(void* out, size_t size, FieldTimer& timer);
  // Passes over the next `size` bytes.
  int Skip(size_t size, FieldTimer& timer);
  // Takes from the socket what was used and only looked at; the rest of
  // what arrived stays in the socket.
  int Finish() { return Take(m_pos); }
  // How many bytes the reader has used in all.
  size_t Used() const { return m_usedBefore + m_pos; }

 private:
  int Fill(size_t size, FieldTimer& timer);
  int Take(size_t end);

  int m_fd;
  char* m_buffer;
  size_t m_capacity;
  size_t m_pos = 0;         // what the reader has used
  size_t m_taken = 0;       // what has been taken out of the socket
  size_t m_usedBefore = 0;  // used bytes moved out of the window
  size_t m_have = 0;        // what the window holds
  bool m_waitFirst;         // wait before the first look
};

// What the client keeps of a status text or entry: the bytes before the
// first NUL, at most the 260-byte buffer less its NUL, without cutting a
// double-byte character of code page 936 (lead bytes 0x81 to 0xFE) in half.
// The length of the longest start of `data` (`length` bytes, no NUL) that
// fits the buffer without cutting a double-byte character.
size_t CutStatusText(const char* data, size_t length);

// Where the first NUL of `data` (`size` bytes) is, or `size` when it has
// none. `room` bytes from `data` on may be read (at least `size`; what lies
// past `size` is not the text's and changes nothing). Texts are mostly
// short: one of up to 32 bytes with 32 bytes of room is looked at in two
// 16-byte compares, without a branch or a call; the others go to memchr.
inline size_t NulOffset(const char* data, size_t size, size_t room) {
#if defined(__SSE2__)
  if (size <= 32 && room >= 32) {
    const __m128i zero = _mm_setzero_si128();
    const auto low = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), zero)));
    const auto high = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)), zero)));
    // Bit i: byte i is NUL; bit `size` stands for the text's end.
    const uint64_t nuls = (uint64_t{high} << 16 | low | uint64_t{1} << size);
    return static_cast<size_t>(std::countr_zero(nuls));
  }
#endif
  (void)room;
  const void* nul = std::memchr(data, '\0', size);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - data) : size;
}

inline std::string_view KeepStatusText(const char* data, size_t size, size_t room) {
  const size_t length = NulOffset(data, size, room);
  return std::string_view(data, length < kStatusTextBuffer ? length : CutStatusText(data, length));
}

inline std::string_view KeepStatusText(const char* data, size_t size) {
  return KeepStatusText(data, size, size);
}

}  // namespace link_detail
