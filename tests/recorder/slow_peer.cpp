/*
 * Runs a small blocking server on one background thread, which keeps the test's own thread free to
 * drive the dialog. The constructor opens the listening socket and starts the thread; Serve() then
 * takes connections in turn and decides from the first byte of each message how much more to read
 * and what to answer. The rates, the delay and the counters are atomics, so a test can change or
 * read them during a transfer. Every wait is cut into short slices that look at m_stopping, which
 * lets the destructor join without a client's help.
 */
#include "tests/recorder/slow_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/deskcue/raw_peer.h"

SlowPeer::SlowPeer() {
  m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, so parallel tests don't collide; getsockname() below
  // finds out which one it was.
  address.sin_port = 0;
  if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(m_listenFd, 4) != 0)
    return;
  socklen_t length = sizeof address;
  getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  // Started last: Serve() uses m_listenFd without a lock. If bind or listen failed, no thread
  // exists and port() stays 0.
  m_thread = std::thread([this] { Serve(); });
}

SlowPeer::~SlowPeer() {
  // Flag, join, close, in this order: the thread polls m_listenFd until it has ended.
  m_stopping = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_listenFd >= 0) close(m_listenFd);
}

bool SlowPeer::Pause(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (m_stopping) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !m_stopping;
}

bool SlowPeer::ReadExact(int fd, char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    pollfd pfd{fd, POLLIN, 0};
    if (m_stopping) return false;
    if (poll(&pfd, 1, 100) <= 0) continue;
    const ssize_t r = recv(fd, out + got, n - got, 0);
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

void SlowPeer::Serve() {
  auto send = [](int fd, const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into a plain failure; otherwise SIGPIPE
    // could end the whole test program.
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  };
  auto u32 = [](const char* p) {
    return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
           uint32_t(uint8_t(p[3])) << 24;
  };
  while (!m_stopping) {
    pollfd pfd{m_listenFd, POLLIN, 0};
    if (poll(&pfd, 1, 100) <= 0) continue;
    const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    char kind = 0;
    char rest[8];
    while (ReadExact(fd, &kind, 1)) {
      if (kind == 'T') {  // greeting
        if (!ReadExact(fd, rest, 3) || !send(fd, "OK")) break;
      } else if (kind == 'G') {  // status query, answered late
        if (!ReadExact(fd, rest, 2)) break;
        m_statusQueries += 1;
        if (!Pause(m_statusDelayMs) || !send(fd, ReadyReply(""))) break;
      } else if (kind == 'U') {  // upload: header and name, 'K', length and content, slowly
        if (!ReadExact(fd, rest, 6)) break;
        std::vector<char> name(u32(rest + 2));
        if (name.size() > 4096 || !ReadExact(fd, name.data(), name.size()) || !send(fd, "K") ||
            !ReadExact(fd, rest, 4))
          break;
        const uint64_t size = u32(rest);
        const auto start = std::chrono::steady_clock::now();
        std::vector<char> piece(64 * 1024);
        uint64_t done = 0;
        bool ok = true;
        while (ok && done < size) {
          const size_t n = size_t(std::min<uint64_t>(piece.size(), size - done));
          ok = ReadExact(fd, piece.data(), n);
          done += n;
          m_uploaded = done;
          if (const uint64_t rate = m_uploadRate) {
            // The due time comes from the total since the start, so late wake-ups don't add up. At
            // 65,536 bytes per second, 131,072 bytes are due 2 s after the start.
            const auto due = start + std::chrono::microseconds(done * 1000000 / rate);
            while (ok && std::chrono::steady_clock::now() < due && !m_stopping)
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }
        if (!ok) break;
      } else if (kind == 'Q') {
        ReadExact(fd, rest, 2);
        break;
      } else {
        // A command packet: its two bytes, no answer.
        if (!ReadExact(fd, rest, 2)) break;
      }
    }
    close(fd);
  }
}
