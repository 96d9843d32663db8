// The link's input: one buffer per connection from which every reply is
// read, waiting on the socket, and what the status exchange keeps of a
// text. Internal to the link.
#pragma once

#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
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

// What has come from the server and is not read yet. Every receive takes
// as much as the socket holds and the buffer has room for, so a long reply
// comes in a few system calls; bytes past the reply being read stay here
// for the next one, and the stream stays in step. Errors are 0, an errno,
// ETIMEDOUT for a limit, or kEndOfStream.
class ReceiveBuffer {
 public:
  static constexpr int kEndOfStream = -1;
  // The buffer starts small (most replies are) and grows to the longest
  // reply read so far, up to kMaxBytes (GrowFor).
  static constexpr size_t kFirstBytes = 16 * 1024;
  static constexpr size_t kMaxBytes = 256 * 1024;

  // A new connection (or none, -1): what the old one left is dropped.
  void Attach(int fd);

  // The bytes not read yet.
  const char* Data() const { return m_data.get() + m_begin; }
  size_t Available() const { return m_end - m_begin; }
  // Marks `size` bytes (at most Available()) read.
  void Use(size_t size) {
    m_begin += size;
    m_consumed += size;
  }
  // How many bytes have been read from this connection in all.
  uint64_t Consumed() const { return m_consumed; }

  // Makes sure the next `size` bytes (at most kFirstBytes) are held,
  // waiting within the field's limit.
  int Need(size_t size, FieldTimer& timer) { return Available() >= size ? 0 : Fill(size, timer); }
  // Copies the next `size` bytes (at most kFirstBytes) to `out`.
  int Read(void* out, size_t size, FieldTimer& timer);
  // Passes over the next `size` bytes.
  int Skip(uint64_t size, FieldTimer& timer);
  // Without waiting: 0 while the connection is open (what has arrived is
  // taken into the buffer), else kEndOfStream or the errno of its failure.
  int Check();
  // Room for a reply of `bytes` in one piece from now on, up to kMaxBytes.
  void GrowFor(uint64_t bytes);

 private:
  int Fill(size_t size, FieldTimer& timer);
  // One receive into the room after the bytes held, without waiting.
  int ReceiveSome();

  int m_fd = -1;
  std::unique_ptr<char[]> m_data;
  size_t m_capacity = 0;
  size_t m_begin = 0;  // the first byte not read
  size_t m_end = 0;    // past the last byte held
  uint64_t m_consumed = 0;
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
