// The HTTP server under the gateway: cpp-httplib's request parsing and
// routing, with the connections handled here, so that every one is bounded:
//  - a request's line and headers must arrive within `head` of the request's
//    start and within `headBytes`, or the connection is closed (a client
//    that trickles its headers holds one worker for `head` at most);
//  - the next request on a kept connection must start within `idle`;
//  - a body must arrive whole within `io` of its head (a handler may give
//    its own deadline), and every wait for room to send is bounded by `io`;
//  - at most `connectionsPerAddress` connections from one address at once
//    (more are closed unanswered), and `maxConnections` in all, fewer than
//    the `workers` that serve them, so a new connection always finds a
//    worker: at the bound, the connection waiting longest for a request (or
//    still sending its head or a body no handler has taken yet) is closed
//    to make room for the new one, unless a handler holds it (HoldCurrent);
//  - with a TLS context, every connection is HTTPS (handshake within `head`).
// Before a request reaches the routes, its headers are checked (names are
// tokens; no CR, LF or NUL in values; every line ends in CRLF, none is
// folded and each has a name: else 400) and its Range header is
// renamed before the library sees it (the library's own parsing of a long
// one costs megabytes of stack): every reply is whole, and none can be
// larger than what it holds.
// A handler that reads its own body (an upload) takes the request's
// connection with Connection::Current().
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cueweb {

struct HttpLimits {
  std::chrono::milliseconds head{4000};
  std::chrono::milliseconds idle{5000};
  std::chrono::milliseconds io{10000};
  size_t headBytes = 8192;
  size_t requestsPerConnection = 100;
  size_t connectionsPerAddress = 16;
  size_t maxConnections = 96;
  size_t workers = 128;
};

struct TlsContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using TlsContext = std::unique_ptr<SSL_CTX, TlsContextFree>;

// A server context from a PEM certificate chain and its PEM private key
// (TLS 1.2 and later); null with `problem` in words when they do not load
// or do not belong together.
TlsContext MakeTlsContext(const std::string& certFile, const std::string& keyFile,
                          std::string& problem);

// One client connection, as the HTTP library reads and writes it.
class Connection final : public httplib::Stream {
 public:
  Connection(int fd, SSL* ssl, int wakeFd, const HttpLimits& limits);
  ~Connection() override;

  // The connection of the request handled on this thread, or null.
  static Connection* Current();

  // Reads exactly `size` bytes of the request's body; false when the client
  // stops sending (the body's deadline passes) or closes.
  bool ReadBody(char* buffer, size_t size);
  // The rest of this request's body must have arrived by `deadline`.
  void SetBodyDeadline(std::chrono::steady_clock::time_point deadline) {
    m_bodyDeadline = deadline;
  }
  // False when the client has closed its side (it will read no answer).
  bool ClientStillThere() const;
  // The request's headers broke the rules above (answered 400).
  bool Malformed() const { return m_malformed; }
  static bool HeadersWellFormed(const httplib::Headers& headers);
  // Reads and drops up to `size` bytes of body; false as ReadBody.
  bool SkipBody(uint64_t size);
  // The connection is closed after the current response (its body was not
  // read to the end).
  void CloseAfterResponse() { m_closeAfter = true; }

  // httplib::Stream
  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return m_fd; }

 private:
  friend class WebServer;
  using Clock = std::chrono::steady_clock;
  bool Handshake();
  bool WaitForRequest(std::chrono::milliseconds idle);
  // At the start of a head's line: a Range header gets another name.
  void DisarmRange();
  // Takes note of a head's bytes handed on (`lineStart`: a line begins
  // with them) that break its lines' form.
  void CheckHeadLine(const char* bytes, size_t size, bool lineStart);
  void BeginHead();
  void EndHead();
  // 1 ready, 0 deadline passed, -1 the server stops or the socket failed.
  int WaitFor(short events, Clock::time_point deadline) const;
  // After a TLS call returned `result` <= 0: waits until the socket can do
  // what TLS wants next. False for any other error, the deadline or a wake-up.
  bool WaitTls(int result, Clock::time_point deadline) const;
  Clock::time_point ReadDeadline() const;
  bool Fill(Clock::time_point deadline);  // more bytes into m_buffer
  bool Buffered() const { return m_start < m_end; }

  int m_fd;
  SSL* m_ssl;
  int m_wakeFd;
  const HttpLimits& m_limits;
  bool m_inHead = false;
  bool m_lineStart = false;
  size_t m_headLines = 0;
  bool m_headMalformed = false;
  struct {
    bool colon = false;
    char previous = 0;
    size_t length = 0;
  } m_line;
  Clock::time_point m_headDeadline;
  Clock::time_point m_bodyDeadline;
  // Under the server's lock: in a handler (not to be closed for room), since
  // when it waits otherwise, and whether it was closed for room already.
  bool m_busy = false;
  Clock::time_point m_since = Clock::now();
  bool m_evicted = false;
  size_t m_headBytes = 0;
  bool m_closeAfter = false;
  bool m_malformed = false;
  char m_buffer[4096];
  size_t m_start = 0;
  size_t m_end = 0;
};

class WebServer : public httplib::Server {
 public:
  // `tls`: HTTPS with this context; null: plain HTTP.
  WebServer(HttpLimits limits, TlsContext tls);
  ~WebServer() override;

  // After binding: room for many connections arriving at once (the
  // library listens with a backlog of 5).
  void WidenBacklog();
  // Stops listening and ends every connection's wait at once.
  void Shutdown();
  bool IsTls() const { return m_tls != nullptr; }
  const HttpLimits& Limits() const { return m_limits; }
  // Connections taking requests, not counting those closed to make room.
  size_t OpenConnections() const;
  // The request handled on this thread is past the checks and its work may
  // take a while: its connection is not closed to make room for another.
  void HoldCurrent();

 private:
  bool process_and_close_socket(int sock) override;
  // Counts the connection in; false when its address has its fill. At the
  // bound in all, closes the one idle longest first.
  bool Enter(const std::string& address, Connection& connection);
  void Leave(const std::string& address, Connection& connection);
  void SetBusy(Connection& connection, bool busy);

  HttpLimits m_limits;
  TlsContext m_tls;
  int m_wakeFd = -1;
  std::atomic<bool> m_stopping{false};
  mutable std::mutex m_mutex;
  std::map<std::string, size_t> m_perAddress;
  std::vector<Connection*> m_connections;
};

}  // namespace cueweb
