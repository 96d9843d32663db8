#include "sim/bell_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "link/wire.h"
#include "platform/codepage/codepage.h"

#include "sim/bell_session.h"

namespace bellsim {

// The "?" after the switch, here and in the next two functions, covers a value outside the
// enumerators.
const char* MessageKindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::Greeting:
      return "Greeting";
    case MessageKind::Command:
      return "Command";
    case MessageKind::StatusQuery:
      return "StatusQuery";
    case MessageKind::ReadText:
      return "ReadText";
    case MessageKind::Upload:
      return "Upload";
    case MessageKind::Leave:
      return "Leave";
  }
  return "?";
}

const char* UploadResultName(UploadResult result) {
  switch (result) {
    case UploadResult::Stored:
      return "stored";
    case UploadResult::Discarded:
      return "discarded";
    case UploadResult::Refused:
      return "refused";
    case UploadResult::Silent:
      return "not answered";
    case UploadResult::Incomplete:
      return "incomplete";
    case UploadResult::WriteFailed:
      return "write failed";
  }
  return "?";
}

const char* CloseReasonName(CloseReason reason) {
  switch (reason) {
    case CloseReason::Open:
      return "open";
    case CloseReason::Left:
      return "left";
    case CloseReason::PeerClosed:
      return "closed by the client";
    case CloseReason::Malformed:
      return "malformed input";
    case CloseReason::Stalled:
      return "message cut off";
    case CloseReason::Dropped:
      return "dropped as scripted";
    case CloseReason::SendFailed:
      return "reply could not be sent";
    case CloseReason::TooManyClients:
      return "too many clients";
    case CloseReason::ServerStopped:
      return "server stopped";
    case CloseReason::Idle:
      return "no byte after connecting";
    case CloseReason::Displaced:
      return "made room for a new connection";
  }
  return "?";
}

// `options` has been moved from by the time m_script is set, so the script comes from m_options,
// which must be declared first in the class.
CBellServer::CBellServer(Options options)
    : m_options(std::move(options)), m_script(m_options.script) {}

// The threads must end before the folder goes, since they may still be writing to it. Only a
// folder created by Start is removed; one named in the options stays.
CBellServer::~CBellServer() {
  Stop();
  if (m_ownsUploadDir) {
    std::error_code ec;
    std::filesystem::remove_all(m_uploadDir, ec);
  }
}

// The accept thread starts last, so no client is served before the setup is complete. Each failure
// leaves through `fail`, which also closes the listening socket if it is open.
bool CBellServer::Start(std::string* error) {
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    if (m_listenFd >= 0) close(m_listenFd);
    m_listenFd = -1;
    return false;
  };
  // m_stopping stays set after Stop, so a stopped server object cannot be started again.
  if (m_running || m_stopping) return fail("the server was started already");

  std::string songError;
  auto songs = MakeSongs(m_options.songs, songError);
  if (!songs) return fail(songError);
  auto ready = MakeSong(m_options.readyText);
  if (!ready) return fail("the ready text cannot be carried by code page 936");
  // With an empty song list only -1 passes.
  if (m_options.current < -1 || m_options.current >= static_cast<int>(songs->size()))
    return fail("current entry " + std::to_string(m_options.current) +
                " is not -1 or an entry of the song list");
  {
    std::lock_guard lock(m_mutex);
    m_record.player.songs = std::move(*songs);
    m_record.player.readyText = std::move(*ready);
    m_record.player.current = m_options.current;
  }

  std::error_code ec;
  if (m_options.uploadDir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "bellsim-XXXXXX").string();
    // mkdtemp replaces the X characters in `pattern` with the name it created.
    if (ec || !mkdtemp(pattern.data())) return fail("cannot create a temporary upload folder");
    m_uploadDir = pattern;
    m_ownsUploadDir = true;
  } else {
    m_uploadDir = m_options.uploadDir;
    std::filesystem::create_directories(m_uploadDir, ec);
    // This test decides, not the result of create_directories, so a folder that already exists is
    // accepted.
    if (!std::filesystem::is_directory(m_uploadDir, ec))
      return fail("cannot create the upload folder " + m_uploadDir);
  }
  // An absolute path keeps uploads in one place if the process later changes its working
  // directory.
  m_uploadDir = std::filesystem::absolute(m_uploadDir, ec).lexically_normal().string();
  // Paths are built as folder, "/" and name, so a trailing slash is dropped: "/tmp/up/" becomes
  // "/tmp/up". A lone "/" stays.
  if (m_uploadDir.size() > 1 && m_uploadDir.ends_with('/')) m_uploadDir.pop_back();

  if (m_options.port < 0 || m_options.port > 65535)
    return fail("port out of range: " + std::to_string(m_options.port));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The numeric flags rule out name lookups, so a host name such as "localhost" is refused.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(m_options.port);
  if (getaddrinfo(m_options.bindAddress.c_str(), service.c_str(), &hints, &found) != 0 || !found)
    return fail("not a numeric address: " + m_options.bindAddress);
  m_listenFd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listenFd < 0) {
    freeaddrinfo(found);
    return fail(std::string("socket: ") + std::strerror(errno));
  }
  int on = 1;
  // Lets a new server bind a port whose earlier connections are still in TIME_WAIT.
  setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(m_listenFd, found->ai_addr, found->ai_addrlen) != 0) {
    // Saved first because freeaddrinfo may change errno.
    int e = errno;
    freeaddrinfo(found);
    return fail("cannot listen on " + m_options.bindAddress + " port " + service + ": " +
                std::strerror(e));
  }
  freeaddrinfo(found);
  if (listen(m_listenFd, 16) != 0) return fail(std::string("listen: ") + std::strerror(errno));

  sockaddr_storage local{};
  socklen_t localLength = sizeof local;
  // Port 0 asks the system to choose, so the real port has to be read back from the socket.
  getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&local), &localLength);
  char host[INET6_ADDRSTRLEN] = "";
  if (local.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&local);
    inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    m_port = ntohs(a->sin6_port);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&local);
    inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    m_port = ntohs(a->sin_port);
  }
  // Stop writes to this pipe to wake the accept thread from a poll that has no time limit.
  if (pipe2(m_wakeFds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));

  std::string shown =
      local.ss_family == AF_INET6 ? "[" + std::string(host) + "]" : std::string(host);
  Log("bellsim listening on " + shown + ":" + std::to_string(m_port));
  Log("uploads are stored in " + m_uploadDir + (m_options.storeUploads ? "" : " (not kept)"));
  m_running = true;
  // The socket is already listening, so a client may connect as soon as Start returns; the system
  // queues it until the thread accepts.
  m_acceptThread = std::thread([this] { AcceptLoop(); });
  return true;
}

// The order matters: the accept thread ends first, so no slot can be added while the others are
// shut down and joined. The pipe closes last. A second call returns at once.
void CBellServer::Stop() {
  if (!m_running) return;
  m_stopping = true;
  char wake = 1;
  // The byte is not read out, so the pipe stays readable and also cuts short the pause after a
  // failed accept.
  ssize_t ignored = write(m_wakeFds[1], &wake, 1);
  (void)ignored;
  m_acceptThread.join();
  close(m_listenFd);
  m_listenFd = -1;
  {
    std::lock_guard lock(m_slotsMutex);
    // shutdown makes a blocked recv return while leaving the descriptor to its own thread to
    // close. A slot at -1 is skipped because its old number may already belong to something else.
    for (auto& slot : m_slots)
      if (slot->fd >= 0) shutdown(slot->fd, SHUT_RDWR);
  }
  // Runs after the lock is released, since the ending threads need m_slotsMutex in CloseClient.
  ReapFinished(true);
  close(m_wakeFds[0]);
  close(m_wakeFds[1]);
  m_wakeFds[0] = m_wakeFds[1] = -1;
  m_running = false;
}

int CBellServer::Port() const { return m_port; }
const std::string& CBellServer::UploadDir() const { return m_uploadDir; }

// Serve copies the script at the start of each message, so a change takes effect from the next
// message on, also on open connections.
void CBellServer::SetScript(const Script& script) {
  std::lock_guard lock(m_mutex);
  m_script = script;
}

Script CBellServer::GetScript() const {
  std::lock_guard lock(m_mutex);
  return m_script;
}

// Conversion happens before the lock, and a failure leaves the old list. If current is 4 and the
// new list has 3 entries it becomes -1; a current of 1 stays 1, even if that entry's text differs.
bool CBellServer::SetSongs(const std::vector<std::string>& utf8, std::string* error) {
  std::string message;
  auto songs = MakeSongs(utf8, message);
  if (!songs) {
    if (error) *error = message;
    return false;
  }
  std::lock_guard lock(m_mutex);
  m_record.player.songs = std::move(*songs);
  if (m_record.player.current >= static_cast<int>(m_record.player.songs.size()))
    m_record.player.current = -1;
  return true;
}

// Choosing an entry also ends a pause; -1 means that nothing is current.
bool CBellServer::SetCurrent(int current) {
  std::lock_guard lock(m_mutex);
  if (current < -1 || current >= static_cast<int>(m_record.player.songs.size())) return false;
  m_record.player.current = current;
  m_record.player.paused = false;
  return true;
}

bool CBellServer::SetReadyText(const std::string& utf8) {
  auto ready = MakeSong(utf8);
  if (!ready) return false;
  std::lock_guard lock(m_mutex);
  m_record.player.readyText = std::move(*ready);
  return true;
}

// This and the getters below return copies taken under the lock, so the caller can use them while
// clients go on changing the record.
Record CBellServer::GetRecord() const {
  std::lock_guard lock(m_mutex);
  return m_record;
}
PlayerState CBellServer::Player() const {
  std::lock_guard lock(m_mutex);
  return m_record.player;
}
std::vector<Message> CBellServer::Messages() const {
  std::lock_guard lock(m_mutex);
  return m_record.messages;
}
std::vector<std::string> CBellServer::Texts() const {
  std::lock_guard lock(m_mutex);
  return m_record.texts;
}
std::vector<Upload> CBellServer::Uploads() const {
  std::lock_guard lock(m_mutex);
  return m_record.uploads;
}
std::vector<Client> CBellServer::Clients() const {
  std::lock_guard lock(m_mutex);
  return m_record.clients;
}
// Counts queries left unanswered by a silent script, but not one on which the connection was
// dropped.
uint64_t CBellServer::StatusQueries() const {
  std::lock_guard lock(m_mutex);
  return m_record.statusQueries;
}

bool CBellServer::WaitFor(const std::function<bool(const Record&)>& condition,
                          std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  // The condition is tested at once, after each notification and at the timeout, with m_mutex
  // held. It should look at the record it is given, since the getters take the same lock.
  return m_changed.wait_for(lock, timeout, [&] { return condition(m_record); });
}

// `total` counts from the server's start. The running total is compared because the message list
// itself gets trimmed.
bool CBellServer::WaitForMessages(uint64_t total, std::chrono::milliseconds timeout) const {
  return WaitFor([total](const Record& r) { return r.messageTotal >= total; }, timeout);
}

// A connection turned away because the server was full counts as closed too.
bool CBellServer::WaitForClosed(uint64_t closedTotal, std::chrono::milliseconds timeout) const {
  return WaitFor([closedTotal](const Record& r) { return r.closedConnections >= closedTotal; },
                 timeout);
}

void CBellServer::Log(const std::string& line) const {
  if (!m_options.log) return;
  // A lock of its own keeps lines from several threads apart. Callers have released m_mutex by
  // now, so the log function may use the getters.
  std::lock_guard lock(m_logMutex);
  m_options.log(line);
}

// The caller holds m_mutex. The running totals are not touched.
void CBellServer::Trim() {
  size_t limit = m_options.historyLimit;
  TrimFront(m_record.messages, limit);
  TrimFront(m_record.texts, limit);
  TrimFront(m_record.uploads, limit);
  if (m_record.clients.size() > limit + limit / 2 + 16) {
    std::vector<Client> kept;
    size_t closedToDrop = m_record.clients.size() - limit;
    for (auto& c : m_record.clients) {
      // Open clients are kept, because CloseClient must still find their entries. At a limit of
      // 100 with 167 clients, the oldest 67 closed ones go; if only 40 are closed, 127 remain.
      if (c.closed != CloseReason::Open && closedToDrop > 0) {
        --closedToDrop;
        continue;
      }
      kept.push_back(std::move(c));
    }
    m_record.clients = std::move(kept);
  }
}

void CBellServer::RecordMessage(Message message) {
  // Copied because `message` is moved into the record before the line is logged.
  std::string line = message.line;
  // Taken before the cut below, so the full size stays known when only the beginning of a long
  // reply is kept.
  message.replyLength = message.reply.size();
  if (message.reply.size() > kMaxRecordedReply) {
    message.reply.resize(kMaxRecordedReply);
    message.reply.shrink_to_fit();
  }
  {
    std::lock_guard lock(m_mutex);
    m_record.messages.push_back(std::move(message));
    ++m_record.messageTotal;
    Trim();
  }
  m_changed.notify_all();
  Log(line);
}

void CBellServer::AcceptLoop() {
  for (;;) {
    pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (m_stopping || (p[1].revents & POLLIN)) break;
    ReapFinished(false);
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    int fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or the like: wait a little rather than spin.
      if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) poll(p + 1, 1, 100);
      continue;
    }
    char host[INET6_ADDRSTRLEN] = "?";
    int peerPort = 0;
    if (peer.ss_family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&peer);
      inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
      peerPort = ntohs(a->sin6_port);
    } else if (peer.ss_family == AF_INET) {
      auto* a = reinterpret_cast<sockaddr_in*>(&peer);
      inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
      peerPort = ntohs(a->sin_port);
    }
    Client client;
    client.peer = (peer.ss_family == AF_INET6 ? "[" + std::string(host) + "]" : std::string(host)) +
                  ":" + std::to_string(peerPort);

    bool full = false;
    {
      std::lock_guard slotsLock(m_slotsMutex);
      client.id = m_nextClientId++;
      full = !Admit(host);
      std::lock_guard lock(m_mutex);
      if (full) {
        client.closed = CloseReason::TooManyClients;
        close(fd);
      }
      m_record.clients.push_back(client);
      ++m_record.connections;
      if (full) ++m_record.closedConnections;
      Trim();
    }
    m_changed.notify_all();
    Log(ClientPrefix(client.id) + "connected from " + client.peer +
        (full ? ", closed: " + std::string(CloseReasonName(CloseReason::TooManyClients)) : ""));
    if (full) continue;
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // replies go out at once
    auto slot = std::make_unique<Slot>();
    slot->id = client.id;
    slot->fd = fd;
    slot->address = host;
    Slot* raw = slot.get();
    std::lock_guard slotsLock(m_slotsMutex);
    m_slots.push_back(std::move(slot));
    raw->thread = std::thread([this, raw] { Serve(*raw); });
  }
}

bool CBellServer::Admit(const std::string& address) {
  // A slot counts until its socket is closed (under this mutex, after the
  // record says why), so a client that saw its end has made room; one shut
  // down to make room no longer counts.
  int open = 0, openHere = 0;
  for (const auto& slot : m_slots) {
    if (slot->fd < 0 || slot->displaced) continue;
    ++open;
    if (slot->address == address) ++openHere;
  }
  const int share = m_options.maxClientsPerAddress > 0 ? m_options.maxClientsPerAddress
                                                       : std::max(1, m_options.maxClients / 2);
  const bool atShare = openHere >= share;
  if (!atShare && open < m_options.maxClients) return true;
  // The oldest connection that has not spoken, of this address when it is
  // at its share (a flood of idle sockets then displaces only its own).
  for (const auto& slot : m_slots) {
    if (slot->fd < 0 || slot->displaced || slot->spoke) continue;
    if (atShare && slot->address != address) continue;
    slot->displaced = true;
    shutdown(slot->fd, SHUT_RDWR);
    return true;
  }
  return false;
}

// Unlinks slots under the lock but joins them after it: a thread still on its way out needs
// m_slotsMutex in CloseClient, so joining with the lock held would deadlock. With `all`, it waits
// for threads still running.
void CBellServer::ReapFinished(bool all) {
  std::list<std::unique_ptr<Slot>> finished;
  {
    std::lock_guard lock(m_slotsMutex);
    for (auto it = m_slots.begin(); it != m_slots.end();) {
      if (all || (*it)->done) {
        finished.push_back(std::move(*it));
        it = m_slots.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& slot : finished) slot->thread.join();
}

void CBellServer::CloseClient(Slot& slot, CloseReason reason, const std::string& detail) {
  // Recorded before the socket closes: a client that sees the end of the
  // connection finds the record already saying why.
  {
    std::lock_guard lock(m_mutex);
    // Searched from the back, where the newer clients are.
    for (auto it = m_record.clients.rbegin(); it != m_record.clients.rend(); ++it) {
      if (it->id == slot.id) {
        it->closed = reason;
        it->detail = detail;
        break;
      }
    }
    // Raised under the same lock as the reason, so whoever waits in WaitForClosed finds both.
    ++m_record.closedConnections;
  }
  {
    // Closing and setting -1 form one step under this lock. Otherwise Stop could shut down a
    // number the system had already given to another descriptor.
    std::lock_guard lock(m_slotsMutex);
    close(slot.fd);
    slot.fd = -1;
  }
  m_changed.notify_all();
  Log(ClientPrefix(slot.id) + "closed: " + CloseReasonName(reason) +
      (detail.empty() ? "" : " (" + detail + ")"));
}

void CBellServer::Serve(Slot& slot) {
  Session s{slot, slot.fd, {}, 0, CloseReason::PeerClosed, {}};
  const Clock::time_point firstByteBy = Clock::now() + m_options.firstByteTimeout;
  for (;;) {
    if (!slot.spoke) {
      // Until its first byte a connection holds a place for nothing.
      pollfd p{s.fd, POLLIN, 0};
      const int ready = poll(&p, 1, RemainingMs(firstByteBy));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        s.reason = CloseReason::Idle;
        s.detail = "no byte for " + std::to_string(m_options.firstByteTimeout.count()) + " ms";
        break;
      }
    }
    unsigned char first = 0;
    ssize_t n = recv(s.fd, &first, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      s.reason = CloseReason::PeerClosed;
      break;
    }
    slot.spoke = true;
    {
      std::lock_guard lock(m_mutex);
      s.script = m_script;
    }
    bool goOn = false;
    switch (first) {
      case 'T':
        goOn = OnGreeting(s);
        break;
      case kCommandPacket:
        goOn = OnCommand(s);
        break;
      case kStatusQuery:
        goOn = OnStatusQuery(s);
        break;
      case kReadText:
        goOn = OnReadText(s);
        break;
      case 'U':
        goOn = OnUpload(s);
        break;
      case 'Q':
        goOn = OnLeave(s);
        break;
      default:
        goOn = s.Malformed("unknown first byte " + Hex(first));
        break;
    }
    if (!goOn) break;
  }
  if (m_stopping && s.reason != CloseReason::Left) {
    s.reason = CloseReason::ServerStopped;
    s.detail.clear();
  } else if (!slot.spoke) {
    std::lock_guard lock(m_slotsMutex);
    if (slot.displaced) s.reason = CloseReason::Displaced;
  }
  CloseClient(slot, s.reason, s.detail);
  slot.done = true;
}

}  // namespace bellsim
