/*
 * Accepts TCP clients on the GLib main loop and owns one CClientConnection for each client it
 * serves. Start binds the socket and adds a watch; when the socket is readable, Accept takes the
 * waiting clients and asks Admit about each. A closed connection stays in the list until OnReap
 * removes it from an idle callback, so code walking the list has to test Open(). The source ids
 * m_watch, m_reap and m_resume are 0 when no such source exists, and must be reset whenever a
 * source ends.
 */
#include "server/protocol_server.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "server/protocol_log.h"

namespace cuebell {

namespace {

// IPv6 addresses come back in brackets so that ":port" can follow them unambiguously, as in
// "[::1]:5000".
std::string ShowAddress(const sockaddr_storage& a, int& port) {
  char host[INET6_ADDRSTRLEN] = "?";
  if (a.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    port = ntohs(v6->sin6_port);
    return "[" + std::string(host) + "]";
  }
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
  inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
  port = ntohs(v4->sin_port);
  return host;
}

}  // namespace

CProtocolServer::CProtocolServer(BellService& service, Options options)
    : m_service(service), m_options(std::move(options)) {}

CProtocolServer::~CProtocolServer() {
  // The sources hold a raw pointer to this object, so they must go before it does.
  if (m_watch) g_source_remove(m_watch);
  if (m_reap) g_source_remove(m_reap);
  if (m_resume) g_source_remove(m_resume);
  m_connections.clear();
  if (m_listenFd >= 0) close(m_listenFd);
}

bool CProtocolServer::Start(std::string& error) {
  if (m_options.port < 0 || m_options.port > 65535) {
    error = "port out of range: " + std::to_string(m_options.port);
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(m_options.port);
  if (getaddrinfo(m_options.bindAddress.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    error = "not a numeric address: " + m_options.bindAddress;
    return false;
  }
  // Non-blocking because Accept loops until accept4 fails; on a blocking socket that last call
  // would stall the main loop.
  m_listenFd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int on = 1;
  if (m_listenFd >= 0) setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (m_listenFd < 0 || bind(m_listenFd, found->ai_addr, found->ai_addrlen) != 0 ||
      listen(m_listenFd, 16) != 0) {
    // The errno text is taken before freeaddrinfo and close, which may change it.
    error = "cannot listen on " + m_options.bindAddress + " port " + service + ": " +
            std::strerror(errno);
    freeaddrinfo(found);
    if (m_listenFd >= 0) close(m_listenFd);
    m_listenFd = -1;
    return false;
  }
  freeaddrinfo(found);
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  // With port 0 the kernel picks the port, so the real one is read back for Port() and the log.
  getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&local), &length);
  const std::string shown = ShowAddress(local, m_port);
  m_watch = g_unix_fd_add(m_listenFd, G_IO_IN, OnAccept, this);
  LogLine("cuebell listening on " + shown + ":" + std::to_string(m_port));
  return true;
}

gboolean CProtocolServer::OnAccept(gint, GIOCondition, gpointer self) {
  static_cast<CProtocolServer*>(self)->Accept();
  return G_SOURCE_CONTINUE;
}

gboolean CProtocolServer::OnResume(gpointer self) {
  auto* s = static_cast<CProtocolServer*>(self);
  if (!s->m_watch) s->m_watch = g_unix_fd_add(s->m_listenFd, G_IO_IN, OnAccept, s);
  s->m_resume = 0;
  return G_SOURCE_REMOVE;
}

gboolean CProtocolServer::OnReap(gpointer self) {
  auto* s = static_cast<CProtocolServer*>(self);
  // Reset first, so a connection that closes later can schedule another pass.
  s->m_reap = 0;
  s->m_connections.remove_if([](const auto& c) { return !c->Open(); });
  return G_SOURCE_REMOVE;
}

void CProtocolServer::Accept() {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      // These concern one interrupted call or one client that has already gone; others may still
      // be waiting.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: the waiting connection keeps the socket
        // readable, so listening pauses a little rather than spin.
        LogLine(std::string("cannot accept a connection: ") + std::strerror(errno));
        // This removes the source whose callback is running. GLib allows that, and the
        // G_SOURCE_CONTINUE that OnAccept then returns does not revive it.
        g_source_remove(m_watch);
        m_watch = 0;
        m_resume = g_timeout_add(100, OnResume, this);
      }
      return;
    }
    int peerPort = 0;
    const std::string host = ShowAddress(peer, peerPort);
    // Admit compares addresses without brackets, so "[::1]" becomes "::1" here.
    const std::string address =
        host.size() > 1 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
    // Refused clients use up a number too, so an id in the log is not reused for the next client.
    const int id = m_nextId++;
    const std::string prefix =
        ClientPrefix(id) + "connected from " + host + ":" + std::to_string(peerPort);
    if (!Admit(address)) {
      close(fd);
      LogLine(prefix + ", closed: too many clients");
      continue;
    }
    LogLine(prefix);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // replies go out at once
    m_connections.push_back(std::make_unique<CClientConnection>(
        id, fd, host + ":" + std::to_string(peerPort), m_service,
        CClientConnection::Limits{m_options.firstByteMs, m_options.stallMs},
        [this](CClientConnection&) {
          // Destroyed outside its own callbacks.
          if (!m_reap) m_reap = g_idle_add(OnReap, this);
        }));
  }
}

bool CProtocolServer::Admit(const std::string& address) {
  int open = 0, openHere = 0;
  for (const auto& c : m_connections) {
    if (!c->Open()) continue;
    ++open;
    if (c->Address() == address) ++openHere;
  }
  // A setting of 0 or less still leaves each address one place.
  const bool atShare = openHere >= std::max(1, m_options.maxClientsPerAddress);
  if (!atShare && open < m_options.maxClients) return true;
  for (const auto& c : m_connections) {
    // New connections are appended, so the first match is the oldest silent one.
    if (!c->Open() || c->Spoke()) continue;
    // Closing another address's connection would not bring this address below its share. With a
    // share of 16 and 16 open here, one of those 16 has to go, even if the server has places free.
    if (atShare && c->Address() != address) continue;
    // The closed callback only schedules OnReap, so the list is not changed during this loop.
    c->Close("made room for a new connection");
    return true;
  }
  return false;
}

}  // namespace cuebell
