#include "tests/support/answering_peer.h"

#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "link/wire.h"
#include "tests/support/wire_send.h"

// A negative value wraps modulo 2^32 in the cast, so -1 is encoded from 0xFFFFFFFF.
std::string Le32(int64_t value) { return wire::Le32(static_cast<uint32_t>(value)); }

// The backslash is escaped as well, so a literal one can't be taken for the start of an escape:
// the bytes 41 5C 00 give A\x5C\x00.
QString Escape(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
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

AnsweringPeer::AnsweringPeer() {
  m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (m_listenFd < 0 ||
      bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(m_listenFd, 8) != 0) {
    std::perror("AnsweringPeer");
    return;
  }
  // Binding to port 0 lets the system pick a free port, so the real number has to be read back.
  // After a failed setup port() stays 0 and no thread runs.
  socklen_t length = sizeof address;
  getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  // The pipe comes before the thread because AcceptLoop polls its read end from the first round
  // on.
  if (pipe(m_wake) != 0) std::perror("AnsweringPeer pipe");
  m_acceptThread = std::thread([this] { AcceptLoop(); });
}

// The order matters: once the accept thread is joined, no connection can be added, so CloseAll
// reaches every open one and m_clients can be walked without the lock. Holding the lock while
// joining would deadlock, as Serve takes it to finish.
AnsweringPeer::~AnsweringPeer() {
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

void AnsweringPeer::SetScript(const Script& script) {
  std::lock_guard lock(m_mutex);
  m_script = script;
}

AnsweringPeer::Script AnsweringPeer::CurrentScript() {
  std::lock_guard lock(m_mutex);
  return m_script;
}

// Takes the reply from the live script and not from the copy Serve holds, so connections share one
// queue and a reply used by one is gone for the others.
AnsweringPeer::Reply AnsweringPeer::NextStatusReply() {
  std::lock_guard lock(m_mutex);
  if (m_script.statusReplies.empty()) return m_script.statusReply;
  Reply reply = m_script.statusReplies.front();
  m_script.statusReplies.pop_front();
  return reply;
}

std::vector<std::string> AnsweringPeer::Messages() const {
  std::lock_guard lock(m_mutex);
  return m_messages;
}

QString AnsweringPeer::Log() const {
  QString log;
  for (const std::string& message : Messages()) {
    if (!log.isEmpty()) log += " | ";
    log += Escape(message);
  }
  return log;
}

size_t AnsweringPeer::MessageCount() const {
  std::lock_guard lock(m_mutex);
  return m_messages.size();
}

size_t AnsweringPeer::MessageCount(char kind) const {
  std::lock_guard lock(m_mutex);
  return static_cast<size_t>(
      std::count_if(m_messages.begin(), m_messages.end(),
                    [&](const std::string& m) { return !m.empty() && m[0] == kind; }));
}

int AnsweringPeer::Connections() const {
  std::lock_guard lock(m_mutex);
  return m_connections;
}

int AnsweringPeer::ClosedConnections() const {
  std::lock_guard lock(m_mutex);
  return m_closed;
}

// Returns at once if the count is already reached, and false on timeout. The count is of messages
// since the last Clear().
bool AnsweringPeer::WaitForMessages(size_t n, int timeoutMs) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_messages.size() >= n; });
}

bool AnsweringPeer::WaitForClosed(int n, int timeoutMs) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return m_closed >= n; });
}

// Empties the message log alone; the connection counts and the uploaded bytes run on.
void AnsweringPeer::Clear() {
  std::lock_guard lock(m_mutex);
  m_messages.clear();
}

// Shuts the sockets down without closing them: that wakes the threads reading from them, and
// Serve, which owns the descriptor, closes it.
void AnsweringPeer::CloseAll() {
  std::lock_guard lock(m_mutex);
  for (int fd : m_clientFds)
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void AnsweringPeer::Record(std::string message) {
  std::lock_guard lock(m_mutex);
  m_messages.push_back(std::move(message));
  m_changed.notify_all();
}

void AnsweringPeer::AcceptLoop() {
  while (!m_stopping) {
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (m_stopping || (fds[1].revents & POLLIN)) return;
    const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Held until the thread is stored, so a connection that ends at once still finds its
    // descriptor in the list when Serve takes the lock to clear it.
    std::lock_guard lock(m_mutex);
    ++m_connections;
    m_clientFds.push_back(fd);
    m_clients.emplace_back([this, fd] { Serve(fd); });
  }
}

// Gives false when the connection ends, fails or the peer stops before n bytes came; n = 0
// succeeds with an empty result. The 200 ms poll timeout bounds how long an idle connection takes
// to notice m_stopping.
bool AnsweringPeer::ReadExact(int fd, std::string& out, size_t n) {
  out.clear();
  while (out.size() < n) {
    pollfd pfd{fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, 200);
    if (m_stopping) return false;
    if (ready <= 0) continue;
    char buffer[4096];
    const size_t want = std::min(sizeof buffer, n - out.size());
    const ssize_t got = recv(fd, buffer, want, 0);
    if (got <= 0) return false;
    out.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

// Reads an upload's content in pieces, counting them as they come, and at
// the given rate if there is one.
bool AnsweringPeer::ReadContent(int fd, std::string& out, size_t n, uint64_t bytesPerSecond) {
  out.clear();
  // A slow server also holds little unread: with the system's large receive
  // buffer the remote could run megabytes ahead of what the server has read
  // whenever this thread is scheduled late, which is not a slow server.
  if (bytesPerSecond > 0) {
    int buffer = 64 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  }
  const auto start = std::chrono::steady_clock::now();
  std::string piece;
  while (out.size() < n) {
    if (!ReadExact(fd, piece, std::min<size_t>(n - out.size(), 64 * 1024))) return false;
    out += piece;
    m_uploaded += piece.size();
    if (bytesPerSecond > 0) {
      const auto due = start + std::chrono::microseconds(out.size() * 1000000 / bytesPerSecond);
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
          due - std::chrono::steady_clock::now());
      if (wait.count() > 0 && !Pause(static_cast<int>(wait.count()))) return false;
    }
  }
  return true;
}

bool AnsweringPeer::Send(int fd, const std::string& bytes) { return wire::SendAll(fd, bytes); }

bool AnsweringPeer::Pause(int ms) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (m_stopping) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return !m_stopping;
}

// False means the connection should be given up; silence counts as success, so the dialog goes on.
// With 10 bytes and pieces of 4, it sends 4, 4 and 2, waiting before each if a delay is set.
bool AnsweringPeer::Answer(int fd, const Script& script, const std::string& bytes) {
  if (script.silent) return true;
  const size_t piece = script.replyPieceBytes ? script.replyPieceBytes : bytes.size();
  for (size_t at = 0; at < bytes.size(); at += piece) {
    if (script.replyDelayMs > 0 && !Pause(script.replyDelayMs)) return false;
    if (!Send(fd, bytes.substr(at, piece))) return false;
  }
  return true;
}

void AnsweringPeer::Serve(int fd) {
  auto u8 = [](const std::string& s, size_t i) { return static_cast<unsigned char>(s[i]); };
  std::string first, rest;
  while (ReadExact(fd, first, 1)) {
    // Copied afresh for each message, so a new script takes effect from the next message even on
    // an open connection.
    const Script script = CurrentScript();
    const char kind = first[0];
    if (kind == 'T') {
      if (!ReadExact(fd, rest, 3)) break;
      Record(first + rest);
      if (script.greetingReply.empty() || !Answer(fd, script, script.greetingReply)) break;
    } else if (kind == 'S') {
      if (!ReadExact(fd, rest, 2)) break;
      Record(first + rest);
      // A switch is answered for the schedules 0..2 and for no selection (0xFF).
      const bool answered = u8(rest, 0) == 1 && (u8(rest, 1) <= 2 || u8(rest, 1) == 0xFF);
      if (answered && !Answer(fd, script, script.switchReply)) break;
    } else if (kind == 'G') {
      if (!ReadExact(fd, rest, 2)) break;
      Record(first + rest);
      const Reply reply = NextStatusReply();
      // closeAfter also holds for a silent peer, since Answer then reports success without
      // sending.
      if (!Answer(fd, script, reply.bytes) || reply.closeAfter) break;
    } else if (kind == 'Y') {
      if (!ReadExact(fd, rest, 2)) break;
      std::string text;
      // The length is 16 bits, low byte first: 05 01 means 5 + 256 = 261 bytes. This message gets
      // no answer.
      if (!ReadExact(fd, text, u8(rest, 0) | (u8(rest, 1) << 8))) break;
      Record(first + rest + text);
    } else if (kind == 'U') {
      std::string header, name, length, content;
      if (!ReadExact(fd, header, 6)) break;
      const uint32_t nameLength = u8(header, 2) | (u8(header, 3) << 8) | (u8(header, 4) << 16) |
                                  (static_cast<uint32_t>(u8(header, 5)) << 24);
      if (nameLength > 4096 || !ReadExact(fd, name, nameLength)) break;
      // Recorded before the answer goes out, so a client that has the reply can rely on the header
      // being in the log.
      Record(first + header + name);
      if (!Answer(fd, script, std::string(1, script.uploadReply))) break;
      // With any other reply no content is expected, and the next byte is read as the start of a
      // new message.
      if (script.uploadReply != 'K') continue;
      if (!ReadExact(fd, length, 4)) break;
      const uint32_t size = u8(length, 0) | (u8(length, 1) << 8) | (u8(length, 2) << 16) |
                            (static_cast<uint32_t>(u8(length, 3)) << 24);
      // A limit equal to the size doesn't cut the upload. With size 100 and limit 40, 40 bytes are
      // read at full speed, recorded after the 4 length bytes, and the connection is closed.
      if (script.closeAfterContentBytes >= 0 && script.closeAfterContentBytes < size) {
        ReadContent(fd, content, static_cast<size_t>(script.closeAfterContentBytes), 0);
        Record(length + content);
        break;
      }
      if (!ReadContent(fd, content, size, script.uploadBytesPerSecond)) break;
      Record(length + content);
    } else if (kind == 'Q') {
      if (!ReadExact(fd, rest, 2)) break;
      Record(first + rest);
      break;
    } else {
      // The length of an unknown message can't be known, so its first byte alone is recorded and
      // the connection ends.
      Record(first);
      break;
    }
  }
  // Clearing the entry and closing happen under one lock, so CloseAll can't shut down a descriptor
  // number the system has since given to another socket.
  std::lock_guard lock(m_mutex);
  for (int& open : m_clientFds)
    if (open == fd) open = -1;
  close(fd);
  ++m_closed;
  m_changed.notify_all();
}

// Joins the texts as given, without escaping, so unprintable bytes must be written in their \xNN
// form.
QString LogOf(std::initializer_list<const char*> messages) {
  QStringList log;
  for (const char* m : messages) log << QString::fromLatin1(m);
  return log.join(QStringLiteral(" | "));
}

QString SortedLog(const QString& log) {
  QStringList messages = log.split(QStringLiteral(" | "));
  messages.sort();
  return messages.join(QStringLiteral(" | "));
}
