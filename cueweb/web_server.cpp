#include "cueweb/web_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace cueweb {

namespace {

// Set by process_and_close_socket while its Connection lives on this thread's stack, and cleared
// before that object goes.
thread_local Connection* t_current = nullptr;

// Takes the oldest queued error, usually the root cause, and empties the rest so that a later call
// does not report them.
std::string OpenSslError() {
  unsigned long code = ERR_get_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

// For a family other than IPv4 and IPv6, `ip` becomes empty and `port` keeps the caller's value.
// Reducing a mapped IPv4 address to its plain form gives a client the same key in m_perAddress on
// either kind of socket.
void Address(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  ip = text;
  // An IPv4 client of a dual-stack socket is the IPv4 address.
  if (ip.rfind("::ffff:", 0) == 0 && ip.find('.') != std::string::npos) ip = ip.substr(7);
}

}  // namespace

TlsContext MakeTlsContext(const std::string& certFile, const std::string& keyFile,
                          std::string& problem) {
  TlsContext context(SSL_CTX_new(TLS_server_method()));
  if (!context) {
    problem = "no TLS context: " + OpenSslError();
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  // TLS 1.2 with authenticated encryption and forward secrecy only (TLS
  // 1.3's suites are all of that kind).
  if (SSL_CTX_set_cipher_list(context.get(), "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL") != 1) {
    problem = "no TLS cipher suites: " + OpenSslError();
    return nullptr;
  }
  SSL_CTX_set_mode(context.get(),
                   SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_use_certificate_chain_file(context.get(), certFile.c_str()) != 1) {
    problem = "the certificate " + certFile + " does not load: " + OpenSslError();
    return nullptr;
  }
  if (SSL_CTX_use_PrivateKey_file(context.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    problem = "the private key " + keyFile + " does not load: " + OpenSslError();
    return nullptr;
  }
  if (SSL_CTX_check_private_key(context.get()) != 1) {
    problem = "the private key " + keyFile + " does not belong to the certificate " + certFile;
    return nullptr;
  }
  return context;
}

// ---------------------------------------------------------------- Connection

Connection::Connection(int fd, SSL* ssl, int wakeFd, const HttpLimits& limits)
    : m_fd(fd), m_ssl(ssl), m_wakeFd(wakeFd), m_limits(limits) {}

Connection::~Connection() = default;

Connection* Connection::Current() { return t_current; }

// Polls at least once even when the deadline has passed, so a socket that is already ready still
// counts. Hang-ups and socket errors also return 1; the read or write that follows then reports
// them.
int Connection::WaitFor(short events, Clock::time_point deadline) const {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // One poll lasts at most 60 seconds; a longer wait goes round the loop again. The clamp also
    // keeps a passed deadline from becoming a negative timeout, which poll takes as forever.
    int timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60000));
    pollfd fds[2] = {{m_fd, events, 0}, {m_wakeFd, POLLIN, 0}};
    int n = poll(fds, 2, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // Tested before the client's socket, so a stopping server wins over a client that keeps
    // sending.
    if (fds[1].revents) return -1;
    if (fds[0].revents) return 1;
    if (Clock::now() >= deadline) return 0;
  }
}

bool Connection::WaitTls(int result, Clock::time_point deadline) const {
  // TLS may need to read to write and write to read (a renegotiation, a
  // record split across packets): wait for whichever it asks for.
  switch (SSL_get_error(m_ssl, result)) {
    case SSL_ERROR_WANT_READ:
      return WaitFor(POLLIN, deadline) == 1;
    case SSL_ERROR_WANT_WRITE:
      return WaitFor(POLLOUT, deadline) == 1;
    default:
      return false;
  }
}

Connection::Clock::time_point Connection::ReadDeadline() const {
  // A body has its deadline in all, and no single wait is longer than `io`.
  return m_inHead ? m_headDeadline : std::min(m_bodyDeadline, Clock::now() + m_limits.io);
}

bool Connection::Fill(Clock::time_point deadline) {
  // What is still buffered moves to the front; the new bytes follow it.
  std::memmove(m_buffer, m_buffer + m_start, m_end - m_start);
  m_end -= m_start;
  m_start = 0;
  char* into = m_buffer + m_end;
  const size_t room = sizeof m_buffer - m_end;
  for (;;) {
    if (m_ssl) {
      ERR_clear_error();
      int n = SSL_read(m_ssl, into, static_cast<int>(room));
      if (n > 0) {
        m_end += static_cast<size_t>(n);
        return true;
      }
      if (!WaitTls(n, deadline)) return false;
    } else {
      ssize_t n = recv(m_fd, into, room, MSG_DONTWAIT);
      if (n > 0) {
        m_end += static_cast<size_t>(n);
        return true;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      if (WaitFor(POLLIN, deadline) != 1) return false;
    }
  }
}

bool Connection::Handshake() {
  const auto deadline = Clock::now() + m_limits.head;
  for (;;) {
    ERR_clear_error();
    int n = SSL_accept(m_ssl);
    if (n == 1) return true;
    if (!WaitTls(n, deadline)) return false;
  }
}

bool Connection::WaitForRequest(std::chrono::milliseconds idle) {
  // Bytes already in m_buffer or decrypted inside the SSL object no longer show on the socket.
  // Polling alone could then wait out `idle` with a whole request at hand.
  if (Buffered() || (m_ssl && SSL_pending(m_ssl) > 0)) return true;
  return WaitFor(POLLIN, Clock::now() + idle) == 1;
}

void Connection::DisarmRange() {
  // Enough of the line to know its name: its first bytes, or all of it.
  static constexpr std::string_view kRange = "range:";
  while (m_end - m_start < kRange.size() &&
         !std::memchr(m_buffer + m_start, '\n', m_end - m_start)) {
    if (!Fill(m_headDeadline)) return;  // the head ends unread: refused anyway
  }
  if (m_end - m_start < kRange.size()) return;
  for (size_t i = 0; i < kRange.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(m_buffer[m_start + i])) != kRange[i]) return;
  }
  m_buffer[m_start] = 'X';
}

void Connection::CheckHeadLine(const char* bytes, size_t size, bool lineStart) {
  // The library drops a folded line, a line ended by a bare LF and a line
  // with no name without a word, and takes the request without them.
  if (lineStart) {
    m_line = {};
    if (m_headLines++ > 0 && size > 0 && (bytes[0] == ' ' || bytes[0] == '\t'))
      m_headMalformed = true;
  }
  for (size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    if (c == ':') m_line.colon = true;
    if (c == '\n') {
      if (m_line.previous != '\r') m_headMalformed = true;
      // The request line and the blank line that ends the head have no name.
      if (m_headLines > 1 && m_line.length > 1 && !m_line.colon) m_headMalformed = true;
    }
    m_line.previous = c;
    ++m_line.length;
  }
}

void Connection::BeginHead() {
  m_inHead = true;
  m_lineStart = true;
  m_headLines = 0;
  m_headMalformed = false;
  m_headBytes = 0;
  m_headDeadline = Clock::now() + m_limits.head;
}

void Connection::EndHead() {
  m_inHead = false;
  m_bodyDeadline = Clock::now() + m_limits.io;
}

bool Connection::ClientStillThere() const {
  pollfd p{m_fd, POLLRDHUP, 0};
  if (poll(&p, 1, 0) < 0) return true;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0;
}

bool Connection::HeadersWellFormed(const httplib::Headers& headers) {
  // RFC 9110's token characters for names; values are what the library left
  // after taking the line apart, so a CR, LF or NUL there was smuggled in.
  auto tokenChar = [](unsigned char c) {
    return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
  };
  for (const auto& [name, value] : headers) {
    if (name.empty()) return false;
    for (char c : name) {
      if (c == '\0' || !tokenChar(static_cast<unsigned char>(c))) return false;
    }
    for (char c : value) {
      if (c == '\r' || c == '\n' || c == '\0') return false;
    }
  }
  return true;
}

bool Connection::is_readable() const {
  if (Buffered() || (m_ssl && SSL_pending(m_ssl) > 0)) return true;
  return WaitFor(POLLIN, ReadDeadline()) == 1;
}

bool Connection::is_writable() const { return WaitFor(POLLOUT, Clock::now() + m_limits.io) == 1; }

ssize_t Connection::read(char* ptr, size_t size) {
  if (size == 0) return 0;
  if (!Buffered() && !Fill(ReadDeadline())) return -1;
  size_t n = std::min(size, m_end - m_start);
  if (m_inHead) {
    // The head is handed on a line at a time, so that each line's name is
    // seen here first.
    if (m_lineStart) {
      DisarmRange();
      n = std::min(size, m_end - m_start);
    }
    const void* end = std::memchr(m_buffer + m_start, '\n', n);
    if (end) n = static_cast<size_t>(static_cast<const char*>(end) - (m_buffer + m_start)) + 1;
    CheckHeadLine(m_buffer + m_start, n, m_lineStart);
    m_lineStart = end != nullptr;
    // A head over its bound is not read further: the request fails as malformed.
    if (m_headBytes + n > m_limits.headBytes) return -1;
    m_headBytes += n;
  }
  std::memcpy(ptr, m_buffer + m_start, n);
  m_start += n;
  return static_cast<ssize_t>(n);
}

// Returns after the first bytes accepted, which may be fewer than `size`; the caller sends the
// rest with another call, which gets a new deadline.
ssize_t Connection::write(const char* ptr, size_t size) {
  if (size == 0) return 0;
  const auto deadline = Clock::now() + m_limits.io;
  for (;;) {
    if (m_ssl) {
      ERR_clear_error();
      // SSL_write takes an int, so one call is limited to 1 GiB.
      int n = SSL_write(m_ssl, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
      if (n > 0) return n;
      if (!WaitTls(n, deadline)) return -1;
    } else {
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
      // which would by default end the process.
      ssize_t n = send(m_fd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) return n;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (WaitFor(POLLOUT, deadline) != 1) return -1;
    }
  }
}

// On false, `buffer` may already hold the first part of the body.
bool Connection::ReadBody(char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(buffer + got, size - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

bool Connection::SkipBody(uint64_t size) {
  char scratch[4096];
  while (size > 0) {
    ssize_t n = read(scratch, static_cast<size_t>(std::min<uint64_t>(size, sizeof scratch)));
    if (n <= 0) return false;
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

// A failed lookup gives an empty address and port 0.
void Connection::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  port = 0;
  ip.clear();
  if (getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    Address(address, ip, port);
}

void Connection::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  port = 0;
  ip.clear();
  if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    Address(address, ip, port);
}

// ---------------------------------------------------------------- WebServer

WebServer::WebServer(HttpLimits limits, TlsContext tls) : m_limits(limits), m_tls(std::move(tls)) {
  m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const size_t workers = m_limits.workers;
  new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  set_keep_alive_max_count(m_limits.requestsPerConnection);
  set_keep_alive_timeout(std::max<time_t>(1, static_cast<time_t>(m_limits.idle.count() / 1000)));
}

WebServer::~WebServer() {
  Shutdown();
  if (m_wakeFd >= 0) close(m_wakeFd);
}

// Calling listen again on a listening socket changes only its backlog.
void WebServer::WidenBacklog() {
  const int fd = svr_sock_;
  if (fd >= 0) ::listen(fd, 256);
}

void WebServer::Shutdown() {
  if (!m_stopping.exchange(true)) {
    uint64_t one = 1;
    // Nothing reads this eventfd back to zero, so it stays readable and ends every later wait as
    // well as the current ones.
    [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
  }
  stop();
}

size_t WebServer::OpenConnections() const {
  // Those closed for room are shut down already; their threads may not have
  // seen it yet, but they take no more bytes.
  std::lock_guard lock(m_mutex);
  return static_cast<size_t>(std::count_if(m_connections.begin(), m_connections.end(),
                                           [](const Connection* c) { return !c->m_evicted; }));
}

bool WebServer::Enter(const std::string& address, Connection& connection) {
  std::lock_guard lock(m_mutex);
  size_t& count = m_perAddress[address];
  if (count >= m_limits.connectionsPerAddress) {
    if (count == 0) m_perAddress.erase(address);
    return false;
  }
  // Room at the bound: the connection that has waited longest without a
  // request in a handler is closed (its own thread sees the socket end and
  // leaves). Those already closed for room are on their way out.
  size_t live = 0;
  Connection* oldest = nullptr;
  for (Connection* c : m_connections) {
    if (c->m_evicted) continue;
    ++live;
    if (!c->m_busy && (!oldest || c->m_since < oldest->m_since)) oldest = c;
  }
  if (live >= m_limits.maxConnections) {
    if (!oldest) {
      if (count == 0) m_perAddress.erase(address);
      return false;
    }
    oldest->m_evicted = true;
    ::shutdown(oldest->m_fd, SHUT_RDWR);
  }
  ++count;
  m_connections.push_back(&connection);
  return true;
}

void WebServer::Leave(const std::string& address, Connection& connection) {
  std::lock_guard lock(m_mutex);
  auto it = m_perAddress.find(address);
  if (it != m_perAddress.end() && --it->second == 0) m_perAddress.erase(it);
  std::erase(m_connections, &connection);
}

void WebServer::HoldCurrent() {
  if (Connection* connection = Connection::Current()) SetBusy(*connection, true);
}

void WebServer::SetBusy(Connection& connection, bool busy) {
  std::lock_guard lock(m_mutex);
  connection.m_busy = busy;
  connection.m_since = Connection::Clock::now();
}

bool WebServer::process_and_close_socket(int sock) {
  std::string address;
  {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int port = 0;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
      Address(peer, address, port);
  }
  SSL* ssl = nullptr;
  if (m_tls) {
    ssl = SSL_new(m_tls.get());
    if (ssl) SSL_set_fd(ssl, sock);
  }
  Connection connection(sock, ssl, m_wakeFd, m_limits);
  if (m_stopping || (m_tls && !ssl) || !Enter(address, connection)) {
    if (ssl) SSL_free(ssl);
    close(sock);
    return true;
  }
  fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
  int one = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  {
    t_current = &connection;
    bool open = !ssl || connection.Handshake();
    for (size_t n = 0; open && n < m_limits.requestsPerConnection && !m_stopping; ++n) {
      if (!connection.WaitForRequest(n == 0 ? m_limits.head : m_limits.idle)) break;
      connection.BeginHead();
      bool headRead = false;
      bool closed = false;
      const bool last = n + 1 == m_limits.requestsPerConnection;
      open = process_request(connection, last, closed, [&](httplib::Request& req) {
        headRead = true;
        connection.EndHead();
        // Ranges are not served: the library would build a reply of many
        // parts in memory, however large, for anyone who asks. (A Range
        // header never reaches it: see DisarmRange.)
        req.ranges.clear();
        connection.m_malformed =
            connection.m_headMalformed || !Connection::HeadersWellFormed(req.headers);
      });
      SetBusy(connection, false);
      // After a request that could not be read whole the stream is not trusted.
      if (!headRead || closed || connection.m_closeAfter) break;
    }
    t_current = nullptr;
    if (ssl) {
      ERR_clear_error();
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ERR_clear_error();
    }
  }
  Leave(address, connection);
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return true;
}

}  // namespace cueweb
