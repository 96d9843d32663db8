// Sending a whole message on a blocking socket: the stand-in peers of the
// tests and the benchmarks send with this. (The link itself sends with a
// deadline on a non-blocking socket, control_link.cpp.)
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace wire {

// Every byte of `bytes` on the blocking socket fd; a peer that has gone
// gives false, never a signal. Interrupted sends go on.
inline bool SendAll(int fd, std::string_view bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace wire
