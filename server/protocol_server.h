// The listening socket on the main loop, and which connections are served:
// at most kMaxClients at once and half of them from one address. A new
// connection that finds no room takes the place of the oldest one that has
// not sent a byte yet (of its own address when that address is at its
// share), so sockets that never speak cannot lock the remotes out; only
// when every connection in the way has spoken is it refused.
#pragma once

#include <glib.h>

#include <list>
#include <memory>
#include <string>

#include "server/bell_service.h"
#include "server/client_connection.h"

namespace cuebell {

class CProtocolServer {
 public:
  struct Options {
    std::string bindAddress = "127.0.0.1";  // numeric IPv4 or IPv6
    int port = 0;                           // 0: any free port
    int maxClients = 32;
    int maxClientsPerAddress = 16;
    int firstByteMs = 10000;
    int stallMs = 10000;
  };

  CProtocolServer(BellService& service, Options options);
  ~CProtocolServer();
  CProtocolServer(const CProtocolServer&) = delete;
  CProtocolServer& operator=(const CProtocolServer&) = delete;

  // Binds and listens; the connections are served by the thread-default
  // main context from then on. False with `error` set when it cannot.
  bool Start(std::string& error);
  int Port() const { return m_port; }

 private:
  static gboolean OnAccept(gint fd, GIOCondition condition, gpointer self);
  static gboolean OnReap(gpointer self);
  static gboolean OnResume(gpointer self);
  void Accept();
  bool Admit(const std::string& address);

  BellService& m_service;
  Options m_options;
  int m_listenFd = -1;
  int m_port = 0;
  guint m_watch = 0;
  guint m_reap = 0;
  guint m_resume = 0;  // listening again after running out of descriptors
  int m_nextId = 1;
  std::list<std::unique_ptr<CClientConnection>> m_connections;
};

}  // namespace cuebell
