// Feeds fuzz input to a CControlLink as the bytes its server sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "link/control_link.h"

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

// A socket pair standing in for the connection: the link holds one end as its
// open socket; the server's bytes wait in it, followed by the end of the
// stream. What the link sends is left unread in the other end.
class FedLink {
 public:
  FedLink(const uint8_t* data, size_t size);
  ~FedLink();
  FedLink(const FedLink&) = delete;
  FedLink& operator=(const FedLink&) = delete;

  CControlLink link;
  size_t fed = 0;  // how many of the bytes fitted into the connection

  // The server's end finds the link's end closed (its socket let go).
  bool ServerSeesClosed() const;

 private:
  int m_server = -1;
};

// After any outcome the link is either open with its socket, or closed
// without one (the server's end sees it closed).
void CheckLinkState(const FedLink& fed);
