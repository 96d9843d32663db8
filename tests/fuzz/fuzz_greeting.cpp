// GreetingReply, through Connect itself: a server on 127.0.0.1 reads the
// greeting and answers with the input, then ends its side of the stream.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tests/fuzz/link_feed.h"

namespace {

class Server {
 public:
  Server() {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks a free one; getsockname then reads it back for
    // Port().
    socklen_t length = sizeof address;
    FUZZ_CHECK(bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    FUZZ_CHECK(listen(m_listener, 16) == 0);
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last: the thread needs the listener, and a client can already queue on it before the
    // first accept.
    std::thread([this] { Serve(); }).detach();
  }

  int Port() const { return m_port; }

  // Call before connecting, since Serve takes its copy as soon as it has accepted.
  void SetReply(std::string reply) {
    std::lock_guard lock(m_mutex);
    m_reply = std::move(reply);
  }

  // Whether every connection taken has been ended by the client (its
  // socket closed), waiting up to `ms` for it.
  bool AllEnded(int ms) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                              [this] { return m_ended == m_accepted; });
  }

 private:
  void Serve() {
    for (;;) {
      int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string reply;
      {
        std::lock_guard lock(m_mutex);
        reply = m_reply;
        ++m_accepted;
      }
      char greeting[4];
      size_t got = 0;
      while (got < sizeof greeting) {
        ssize_t n = recv(fd, greeting + got, sizeof greeting - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      FUZZ_CHECK(got == 4 && std::string(greeting, 4) == "TOLQ");
      send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      shutdown(fd, SHUT_WR);
      char rest[256];
      while (recv(fd, rest, sizeof rest, 0) > 0) {
      }
      {
        std::lock_guard lock(m_mutex);
        ++m_ended;
      }
      m_changed.notify_all();
      // Closing with a reset leaves no connection waiting on either side.
      linger l{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      close(fd);
    }
  }

  int m_listener = -1;
  int m_port = 0;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_reply;
  int m_accepted = 0;  // connections taken
  int m_ended = 0;     // of them, ended by the client
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Server server;
  if (size > 4096) return 0;
  server.SetReply(std::string(reinterpret_cast<const char*>(data), size));
  CControlLink link;
  link.SetLimits({.connectMs = 2000, .replyMs = 2000});
  const ConnectOutcome outcome = link.Connect("127.0.0.1", server.Port());
  // Open with its socket (the server waits on it), or closed without one
  // (the server has seen its end).
  FUZZ_CHECK(server.AllEnded(link.IsConnected() ? 0 : 2000) == !link.IsConnected());
  const bool ok = size >= 2 && data[0] == 'O' && data[1] == 'K';
  FUZZ_CHECK(outcome == (ok ? ConnectOutcome::Connected : ConnectOutcome::Refused));
  FUZZ_CHECK(link.IsConnected() == ok);
  FUZZ_CHECK(link.Leave() == ok);
  FUZZ_CHECK(server.AllEnded(2000));
  return 0;
}
