// Internal to the stand-in server: bounded socket reads and writes, the
// readable forms of bytes for the log, and a connection's slot and
// session, shared by the socket loop (bell_server.cpp) and the message
// handlers (bell_handlers.cpp).
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/bell_server.h"

namespace bellsim {

using Clock = std::chrono::steady_clock;

inline constexpr size_t kUploadChunk = 64 * 1024;
inline constexpr std::string_view kPartialPrefix = ".partial-";
inline constexpr const char* kScheduleNames[kScheduleCount] = {"晴天", "雨天", "临时", "停止",
                                                               "播放"};

// How a bounded read ended.
enum class Io { Ok, Closed, TimedOut };

inline int ClampMs(long long ms) {
  return ms <= 0 ? 0 : ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

inline int RemainingMs(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Reads exactly `size` bytes, all of them before `deadline`.
inline Io ReadExact(int fd, void* buffer, size_t size, Clock::time_point deadline) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t got = 0;
  while (got < size) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, RemainingMs(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Io::Closed;
    }
    if (ready == 0) return Io::TimedOut;
    ssize_t n = recv(fd, out + got, size - got, MSG_DONTWAIT);
    if (n == 0) return Io::Closed;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return Io::Closed;
    }
    got += static_cast<size_t>(n);
  }
  return Io::Ok;
}

// Reads between 1 and `size` bytes, waiting at most `stall` for the first.
inline Io ReadSome(int fd, void* buffer, size_t size, std::chrono::milliseconds stall,
                   size_t& got) {
  Clock::time_point deadline = Clock::now() + stall;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, RemainingMs(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Io::Closed;
    }
    if (ready == 0) return Io::TimedOut;
    ssize_t n = recv(fd, buffer, size, MSG_DONTWAIT);
    if (n == 0) return Io::Closed;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return Io::Closed;
    }
    got = static_cast<size_t>(n);
    return Io::Ok;
  }
}

// Sends all of `data`; each wait for room in the socket is bounded by `stall`.
inline bool WriteAll(int fd, std::string_view data, std::chrono::milliseconds stall) {
  size_t sent = 0;
  while (sent < data.size()) {
    pollfd p{fd, POLLOUT, 0};
    int ready = poll(&p, 1, ClampMs(stall.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (ready == 0) return false;
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

inline std::string Hex(unsigned char c) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", c);
  return buffer;
}

// A UTF-8 text in quotes, control characters escaped, for one log line.
inline std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// A name as is when it reads unambiguously on a log line, otherwise quoted.
inline std::string PlainOrQuoted(std::string_view text) {
  bool plain = !text.empty() && text.find_first_of(" \"\\") == std::string_view::npos &&
               Quote(text).size() == text.size() + 2;
  return plain ? std::string(text) : Quote(text);
}

// Reply bytes as text: printable ASCII as is, anything else escaped.
inline std::string ShowBytes(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += ch;
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    }
  }
  return out;
}

inline std::string BeforeNul(std::string_view bytes) {
  return std::string(bytes.substr(0, bytes.find('\0')));
}

inline std::string ClientPrefix(int id) { return "[client " + std::to_string(id) + "] "; }

inline std::string DescribeCurrent(const PlayerState& p) {
  if (p.current < 0) return "current -1 (ready " + Quote(p.readyText.utf8) + ")";
  return "current " + std::to_string(p.current) + " " +
         Quote(p.songs[static_cast<size_t>(p.current)].utf8) + (p.paused ? ", paused" : "");
}

inline std::string DescribeVolume(const PlayerState& p) {
  return "volume " + std::to_string(p.volume) + (p.muted ? ", muted" : "");
}

template <class T>
inline void TrimFront(std::vector<T>& items, size_t limit) {
  // Trimmed in batches so a long run does not move the whole record per message.
  if (items.size() > limit + limit / 2 + 16)
    items.erase(items.begin(), items.end() - static_cast<ptrdiff_t>(limit));
}

struct CBellServer::Slot {
  int id = 0;
  int fd = -1;          // closed and set to -1 by its thread, under m_slotsMutex
  std::string address;  // the peer's address without its port
  std::thread thread;
  std::atomic<bool> done{false};
  std::atomic<bool> spoke{false};  // its first byte has come
  bool displaced = false;          // under m_slotsMutex: shut down to make room
};

struct CBellServer::Session {
  Slot& slot;
  int fd;
  Script script;     // in force for the current message
  int messages = 0;  // messages of this connection
  CloseReason reason = CloseReason::PeerClosed;
  std::string detail;

  std::string Prefix() const { return ClientPrefix(slot.id); }
  Clock::time_point Deadline() const { return Clock::now() + script.stallTimeout; }

  // Reads the rest of a message; false (reason set) when it does not come.
  bool Read(void* buffer, size_t size, Clock::time_point until, const char* what) {
    Io io = ReadExact(fd, buffer, size, until);
    if (io == Io::Ok) return true;
    reason = CloseReason::Stalled;
    detail = std::string(io == Io::TimedOut
                             ? "no byte for " + std::to_string(script.stallTimeout.count()) + " ms"
                             : "connection closed") +
             " inside " + what;
    return false;
  }

  bool Reply(std::string_view bytes) {
    if (bytes.empty() || WriteAll(fd, bytes, script.stallTimeout)) return true;
    reason = CloseReason::SendFailed;
    return false;
  }

  bool Malformed(std::string what) {
    reason = CloseReason::Malformed;
    detail = std::move(what);
    return false;
  }
};

}  // namespace bellsim
