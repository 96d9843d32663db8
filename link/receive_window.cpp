#include "link/receive_window.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "link/wire.h"

namespace link_detail {

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = poll(&p, 1, MsLeft(deadline));
    if (rc > 0) return 0;
    if (rc == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

Clock::time_point FieldTimer::Deadline() {
  if (!m_started) {
    m_deadline = std::min(Clock::now() + std::chrono::milliseconds(std::max(m_replyMs, 0)),
                          m_exchangeDeadline);
    m_started = true;
  }
  return m_deadline;
}

int ReceiveWindow::Read(void* out, size_t size, FieldTimer& timer) {
  if (int error = Need(size, timer)) return error;
  std::memcpy(out, Data(), size);
  Use(size);
  return 0;
}

int ReceiveWindow::Skip(size_t size, FieldTimer& timer) {
  while (size > 0) {
    size_t part = std::min(size, m_capacity);
    if (int error = Need(part, timer)) return error;
    Use(part);
    size -= part;
  }
  return 0;
}

// Takes the looked-at bytes up to `end` out of the socket. They are the
// socket's first bytes, so they come at once, and they are the very bytes
// the window holds there: on TCP, MSG_TRUNC drops them without copying;
// where it has no such effect they are copied over themselves.
int ReceiveWindow::Take(size_t end) {
  while (m_taken < end) {
    ssize_t n = recv(m_fd, m_buffer + m_taken, end - m_taken, MSG_DONTWAIT | MSG_TRUNC);
    if (n > 0) {
      m_taken += std::min(static_cast<size_t>(n), end - m_taken);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n == 0 ? kEndOfStream : errno;
    }
  }
  return 0;
}

int ReceiveWindow::Fill(size_t size, FieldTimer& timer) {
  while (m_have - m_pos < size) {
    // Everything looked at belongs to the field being read: take it, and
    // move the unused part to the front.
    if (int error = Take(m_have)) return error;
    std::memmove(m_buffer, m_buffer + m_pos, m_have - m_pos);
    m_usedBefore += m_pos;
    m_have -= m_pos;
    m_pos = 0;
    m_taken = m_have;
    if (m_waitFirst) {
      m_waitFirst = false;
      if (int error = WaitFor(m_fd, POLLIN, timer.Deadline())) return error;
    }
    ssize_t n = recv(m_fd, m_buffer + m_have, m_capacity - m_have, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
      m_have += static_cast<size_t>(n);
    } else if (n == 0) {
      return kEndOfStream;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (int error = WaitFor(m_fd, POLLIN, timer.Deadline())) return error;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

size_t CutStatusText(const char* data, size_t length) {
  constexpr size_t kRoom = kStatusTextBuffer - 1;
  size_t cut = 0;
  while (cut < length) {
    auto b = static_cast<unsigned char>(data[cut]);
    size_t step = (b >= 0x81 && b <= 0xFE) ? 2 : 1;
    if (cut + step > kRoom) break;
    cut += step;
  }
  return cut;
}

}  // namespace link_detail
