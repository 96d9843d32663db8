/*
 * Gives a link one end of a local socket pair after the other end has sent the input and ended its
 * stream, so no server thread is needed.
 */
#include "tests/fuzz/link_feed.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

FedLink::FedLink(const uint8_t* data, size_t size) {
  int ends[2];
  FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
  m_server = ends[1];
  int big = 1 << 20;
  setsockopt(m_server, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  // A full buffer then ends the loop below instead of blocking for good, leaving fed smaller than
  // size.
  fcntl(m_server, F_SETFL, O_NONBLOCK);
  while (fed < size) {
    ssize_t n = write(m_server, data + fed, size - fed);
    if (n <= 0) break;
    fed += static_cast<size_t>(n);
  }
  shutdown(m_server, SHUT_WR);
  link.AdoptConnectedSocket(ends[0]);
  link.SetLimits({.connectMs = 1000, .replyMs = 1000});
}

FedLink::~FedLink() { close(m_server); }

bool FedLink::ServerSeesClosed() const {
  // POLLHUP is reported without being asked for.
  pollfd end{m_server, 0, 0};
  return poll(&end, 1, 0) == 1 && (end.revents & POLLHUP) != 0;
}

void CheckLinkState(const FedLink& fed) {
  FUZZ_CHECK(fed.link.IsConnected() == !fed.ServerSeesClosed());
}
