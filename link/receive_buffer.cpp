/*
 * Receives ahead of the reader into one buffer and hands replies out field by field. Read and Skip
 * go through Need, and only when too little is held does Fill receive, polling until the
 * FieldTimer's deadline if the socket is empty. ReceiveSome and GrowFor move the unread bytes, so
 * a pointer from Data() does not outlast a call that may receive or grow.
 */
#include "link/receive_buffer.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace link_detail {

int MsLeft(Clock::time_point deadline) {
  // Rounded up: with 0.4 ms left poll gets 1, not 0, so it does not report a timeout early.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // The time left is worked out again each round, so signals do not lengthen the wait.
    int rc = poll(&p, 1, MsLeft(deadline));
    if (rc > 0) return 0;
    if (rc == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

Clock::time_point FieldTimer::Deadline() {
  if (!m_started) {
    // With a reply limit of 10000 ms and 4000 ms left of the exchange, the field gets 4000. The
    // result is kept, so bytes trickling in do not extend it.
    m_deadline = std::min(Clock::now() + std::chrono::milliseconds(std::max(m_replyMs, 0)),
                          m_exchangeDeadline);
    m_started = true;
  }
  return m_deadline;
}

namespace {
bool NothingYet(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
}  // namespace

void ReceiveBuffer::Attach(int fd) {
  m_fd = fd;
  // The storage and its grown size stay for the next connection.
  m_begin = m_end = 0;
  m_consumed = 0;
}

int ReceiveBuffer::ReceiveSome() {
  if (!m_data) {
    m_data = std::make_unique_for_overwrite<char[]>(kFirstBytes);
    m_capacity = kFirstBytes;
  }
  // What is held (a part of one field at most) moves to the front, so the
  // receive gets all the room there is.
  if (m_begin > 0) {
    std::memmove(m_data.get(), Data(), Available());
    m_end -= m_begin;
    m_begin = 0;
  }
  for (;;) {
    // There must be room here, since a receive of length 0 returns 0 and would pass for the end of
    // the stream.
    ssize_t n = recv(m_fd, m_data.get() + m_end, m_capacity - m_end, MSG_DONTWAIT);
    if (n > 0) {
      m_end += static_cast<size_t>(n);
      return 0;
    }
    if (n == 0) return kEndOfStream;
    if (errno != EINTR) return errno;
  }
}

int ReceiveBuffer::Fill(size_t size, FieldTimer& timer) {
  while (Available() < size) {
    int error = ReceiveSome();
    if (NothingYet(error)) error = WaitFor(m_fd, POLLIN, timer.Deadline());
    if (error != 0) return error;
  }
  return 0;
}

int ReceiveBuffer::Read(void* out, size_t size, FieldTimer& timer) {
  if (int error = Need(size, timer)) return error;
  std::memcpy(out, Data(), size);
  Use(size);
  return 0;
}

int ReceiveBuffer::Skip(uint64_t size, FieldTimer& timer) {
  while (size > 0) {
    // Asking for one byte at a time lets a skip exceed the buffer: 40000 bytes through 16384 can
    // go as 16384, 16384 and 7232.
    if (int error = Need(1, timer)) return error;
    const size_t part = static_cast<size_t>(std::min<uint64_t>(size, Available()));
    Use(part);
    size -= part;
  }
  return 0;
}

int ReceiveBuffer::Check() {
  // Held bytes count as open even if the server has since closed.
  if (Available() > 0) return 0;
  const int error = ReceiveSome();
  return NothingYet(error) ? 0 : error;
}

void ReceiveBuffer::GrowFor(uint64_t bytes) {
  if (bytes <= m_capacity || m_capacity >= kMaxBytes) return;
  // 20000 bytes give 32768; 300000 are capped at 262144.
  const size_t capacity = static_cast<size_t>(std::min<uint64_t>(std::bit_ceil(bytes), kMaxBytes));
  auto data = std::make_unique_for_overwrite<char[]>(capacity);
  if (Available() > 0) std::memcpy(data.get(), Data(), Available());
  // Must come before m_begin is reset, as Available() depends on it.
  m_end = Available();
  m_begin = 0;
  m_data = std::move(data);
  m_capacity = capacity;
}

size_t CutStatusText(const char* data, size_t length) {
  constexpr size_t kRoom = kStatusTextBuffer - 1;
  size_t cut = 0;
  while (cut < length) {
    auto b = static_cast<unsigned char>(data[cut]);
    size_t step = (b >= 0x81 && b <= 0xFE) ? 2 : 1;
    // After 258 single bytes a double-byte character would need 260, over the room of 259, so the
    // cut stays at 258. KeepStatusText calls this only for texts that fill the buffer or more, so
    // the room runs out before the data.
    if (cut + step > kRoom) break;
    cut += step;
  }
  return cut;
}

}  // namespace link_detail
