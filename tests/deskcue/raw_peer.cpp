/*
 * Runs a small TCP server on threads of its own and builds the byte strings it replies with. One
 * thread accepts connections and starts a Serve thread for each; Serve reads a message by its
 * first byte, records it, then answers from the current script. Script, message list and counters
 * are shared under m_mutex, and m_changed wakes the waiting test when a message is recorded or a
 * connection ends. Shutdown goes through m_stopping, the wake pipe and CloseAll, in that order.
 */
#include "tests/deskcue/raw_peer.h"

#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "link/wire.h"

// The cast wraps modulo 2^32, so -1 goes out as four FF bytes.
std::string Le32(int64_t value) { return wire::Le32(static_cast<uint32_t>(value)); }

std::string ReadyReply(const std::string& text) {
  if (text.empty()) return Le32(-1) + Le32(0);
  // The length counts the closing NUL: "ab" gives -1, then 3, then the bytes 61 62 00.
  return Le32(-1) + Le32(static_cast<int64_t>(text.size()) + 1) + text + std::string(1, '\0');
}

std::string EntriesReply(int32_t current, const std::vector<std::string>& entries) {
  std::string bytes = Le32(current) + Le32(static_cast<int64_t>(entries.size()));
  for (const std::string& entry : entries) {
    if (entry.empty()) {
      // The empty entry still counts in the number sent first: {"a", ""} sends count 2, length 2,
      // 61 00, then length 0.
      bytes += Le32(0);  // ends the list
      continue;
    }
    bytes += Le32(static_cast<int64_t>(entry.size()) + 1) + entry + std::string(1, '\0');
  }
  return bytes;
}

QString Escape(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    // The backslash is escaped too, so a literal \x41 in the data can't be mistaken for an escaped
    // byte.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return QString::fromStdString(out);
}

RawPeer::RawPeer() {
  m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below reads back which one.
  address.sin_port = 0;
  if (m_listenFd < 0 ||
      bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(m_listenFd, 8) != 0) {
    std::perror("RawPeer");
    return;
  }
  socklen_t length = sizeof address;
  getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  if (pipe(m_wake) != 0) std::perror("RawPeer pipe");
  m_acceptThread = std::thread([this] { AcceptLoop(); });
}

RawPeer::~RawPeer() {
  // The order matters. The flag is set before the wake byte, and the accept thread is joined first
  // so that m_clients can't grow any more. The client threads are joined without holding m_mutex,
  // because Serve needs it to finish.
  m_stopping = true;
  if (m_wake[1] >= 0) (void)!write(m_wake[1], "x", 1);
  if (m_acceptThread.joinable()) m_acceptThread.join();
  CloseAll();
  for (std::thread& t : m_clients)
    if (t.joinable()) t.join();
  if (m_listenFd >= 0) close(m_listenFd);
  if (m_wake[0] >= 0) close(m_wake[0]);
  if (m_wake[1] >= 0) close(m_wake[1]);
}

void RawPeer::SetScript(const Script& script) {
  std::lock_guard lock(m_mutex);
  m_script = script;
}

RawPeer::Script RawPeer::CurrentScript() {
  std::lock_guard lock(m_mutex);
  return m_script;
}

RawPeer::Reply RawPeer::NextStatusReply() {
  std::lock_guard lock(m_mutex);
  // The queue is shared by all connections, and each reply is taken from it once.
  if (m_script.statusReplies.empty()) return m_script.statusReply;
  Reply reply = m_script.statusReplies.front();
  m_script.statusReplies.pop_front();
  return reply;
}

std::vector<std::string> RawPeer::Messages() const {
  std::lock_guard lock(m_mutex);
  return m_messages;
}

QString RawPeer::Log() const {
  QString log;
  // Messages() takes the lock and returns a copy; holding m_mutex here would deadlock.
  for (const std::string& message : Messages()) {
    if (!log.isEmpty()) log += " | ";
    log += Escape(message);
  }
  return log;
}

size_t RawPeer::MessageCount() const {
  std::lock_guard lock(m_mutex);
  return m_messages.size();
}

int RawPeer::Connections() const {
  std::lock_guard lock(m_mutex);
  return m_connections;
}

int RawPeer::ClosedConnections() const {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

bool RawPeer::WaitForMessages(size_t n, int timeoutMs) const {
  std::unique_lock lock(m_mutex);
  // Returns at once if the count is already reached. Clear() empties the list, so n counts from
  // the last Clear.
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_messages.size() >= n; });
}

bool RawPeer::WaitForClosed(int n, int timeoutMs) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_closed >= n; });
}

void RawPeer::Clear() {
  std::lock_guard lock(m_mutex);
  m_messages.clear();
}

void RawPeer::CloseAll() {
  std::lock_guard lock(m_mutex);
  for (int fd : m_clientFds)
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void RawPeer::Record(std::string message) {
  std::lock_guard lock(m_mutex);
  m_messages.push_back(std::move(message));
  m_changed.notify_all();
}

void RawPeer::AcceptLoop() {
  while (!m_stopping) {
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (m_stopping || (fds[1].revents & POLLIN)) return;
    const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Held until the thread is stored, so a connection that ends at once still finds its
    // descriptor in the list.
    std::lock_guard lock(m_mutex);
    ++m_connections;
    m_clientFds.push_back(fd);
    m_clients.emplace_back([this, fd] { Serve(fd); });
  }
}

bool RawPeer::ReadExact(int fd, std::string& out, size_t n) {
  out.clear();
  while (out.size() < n) {
    pollfd pfd{fd, POLLIN, 0};
    // The 200 ms limit lets an idle connection notice m_stopping.
    const int ready = poll(&pfd, 1, 200);
    if (m_stopping) return false;
    if (ready <= 0) continue;
    char buffer[4096];
    // Never reads past n, so the next message's bytes stay in the socket.
    const size_t want = std::min(sizeof buffer, n - out.size());
    const ssize_t got = recv(fd, buffer, want, 0);
    if (got <= 0) return false;
    out.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

bool RawPeer::Send(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program.
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool RawPeer::Pause(int ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (m_stopping) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !m_stopping;
}

bool RawPeer::Answer(int fd, const Script& script, const std::string& bytes) {
  if (script.silent) return true;
  // With pieces of 1 and a delay of 50, "OK" goes out as O after 50 ms and K after 50 more. Zero
  // means the whole reply at once.
  const size_t piece = script.replyPieceBytes ? script.replyPieceBytes : bytes.size();
  for (size_t at = 0; at < bytes.size(); at += piece) {
    if (script.replyDelayMs > 0 && !Pause(script.replyDelayMs)) return false;
    if (!Send(fd, bytes.substr(at, piece))) return false;
  }
  return true;
}

void RawPeer::Serve(int fd) {
  auto u8 = [](const std::string& s, size_t i) { return static_cast<unsigned char>(s[i]); };
  std::string first, rest;
  while (ReadExact(fd, first, 1)) {
    // A fresh copy per message, so SetScript takes effect from the next message on.
    const Script script = CurrentScript();
    const char kind = first[0];
    if (kind == 'T') {
      if (!ReadExact(fd, rest, 3)) break;
      Record(first + rest);
      if (script.greetingReply.empty() || !Answer(fd, script, script.greetingReply)) break;
    } else if (kind == 'S') {
      if (!ReadExact(fd, rest, 2)) break;
      Record(first + rest);
      if (u8(rest, 0) == 1 && u8(rest, 1) <= 2 && !Answer(fd, script, script.switchReply)) break;
    } else if (kind == 'G') {
      if (!ReadExact(fd, rest, 2)) break;
      Record(first + rest);
      const Reply reply = NextStatusReply();
      if (!Answer(fd, script, reply.bytes) || reply.closeAfter) break;
    } else if (kind == 'Y') {
      if (!ReadExact(fd, rest, 2)) break;
      std::string text;
      // The length is 16 bits, low byte first: 2C 01 means 300. This message gets no answer.
      if (!ReadExact(fd, text, u8(rest, 0) | (u8(rest, 1) << 8))) break;
      Record(first + rest + text);
    } else if (kind == 'U') {
      std::string header, name, length, content;
      if (!ReadExact(fd, header, 6)) break;
      // The cast keeps a top byte of 80 or more from overflowing int in the shift.
      const uint32_t nameLength = u8(header, 2) | (u8(header, 3) << 8) | (u8(header, 4) << 16) |
                                  (static_cast<uint32_t>(u8(header, 5)) << 24);
      if (nameLength > 4096 || !ReadExact(fd, name, nameLength)) break;
      Record(first + header + name);
      if (!Answer(fd, script, std::string(1, script.uploadReply))) break;
      // Any other reply means no content follows, so the next byte starts a new message.
      if (script.uploadReply != 'K') continue;
      if (!ReadExact(fd, length, 4)) break;
      const uint32_t size = u8(length, 0) | (u8(length, 1) << 8) | (u8(length, 2) << 16) |
                            (static_cast<uint32_t>(u8(length, 3)) << 24);
      // With a limit of 10 and a size of 100, ten bytes are read and recorded, then the connection
      // closes. A limit equal to the size changes nothing.
      if (script.closeAfterContentBytes >= 0 && script.closeAfterContentBytes < size) {
        ReadExact(fd, content, static_cast<size_t>(script.closeAfterContentBytes));
        Record(length + content);
        break;
      }
      if (!ReadExact(fd, content, size)) break;
      Record(length + content);
    } else if (kind == 'Q') {
      if (!ReadExact(fd, rest, 2)) break;
      Record(first + rest);
      break;
    } else {
      // The length of an unknown message can't be known, so reading on would lose the message
      // boundaries.
      Record(first);
      break;
    }
  }
  std::lock_guard lock(m_mutex);
  // Cleared under the same lock as the close, because the kernel may reuse the number and CloseAll
  // would then shut down a stranger's socket.
  for (int& open : m_clientFds)
    if (open == fd) open = -1;
  close(fd);
  ++m_closed;
  m_changed.notify_all();
}

QString SortedLog(const QString& log) {
  QStringList messages = log.split(QStringLiteral(" | "));
  messages.sort();
  return messages.join(QStringLiteral(" | "));
}
