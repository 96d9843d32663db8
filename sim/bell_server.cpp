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

namespace bellsim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kUploadChunk = 64 * 1024;
constexpr std::string_view kPartialPrefix = ".partial-";
constexpr const char* kScheduleNames[kScheduleCount] = {"晴天", "雨天", "临时", "停止", "播放"};

// How a bounded read ended.
enum class Io { Ok, Closed, TimedOut };

int ClampMs(long long ms) { return ms <= 0 ? 0 : ms > INT_MAX ? INT_MAX : static_cast<int>(ms); }

int RemainingMs(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Reads exactly `size` bytes, all of them before `deadline`.
Io ReadExact(int fd, void* buffer, size_t size, Clock::time_point deadline) {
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
Io ReadSome(int fd, void* buffer, size_t size, std::chrono::milliseconds stall, size_t& got) {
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
bool WriteAll(int fd, std::string_view data, std::chrono::milliseconds stall) {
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

std::string Hex(unsigned char c) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", c);
  return buffer;
}

// A UTF-8 text in quotes, control characters escaped, for one log line.
std::string Quote(std::string_view text) {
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
std::string PlainOrQuoted(std::string_view text) {
  bool plain = !text.empty() && text.find_first_of(" \"\\") == std::string_view::npos &&
               Quote(text).size() == text.size() + 2;
  return plain ? std::string(text) : Quote(text);
}

// Reply bytes as text: printable ASCII as is, anything else escaped.
std::string ShowBytes(std::string_view bytes) {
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

std::string BeforeNul(std::string_view bytes) {
  return std::string(bytes.substr(0, bytes.find('\0')));
}

std::string ClientPrefix(int id) { return "[client " + std::to_string(id) + "] "; }

std::string DescribeCurrent(const PlayerState& p) {
  if (p.current < 0) return "current -1 (ready " + Quote(p.readyText.utf8) + ")";
  return "current " + std::to_string(p.current) + " " +
         Quote(p.songs[static_cast<size_t>(p.current)].utf8) + (p.paused ? ", paused" : "");
}

std::string DescribeVolume(const PlayerState& p) {
  return "volume " + std::to_string(p.volume) + (p.muted ? ", muted" : "");
}

template <class T>
void TrimFront(std::vector<T>& items, size_t limit) {
  // Trimmed in batches so a long run does not move the whole record per message.
  if (items.size() > limit + limit / 2 + 16)
    items.erase(items.begin(), items.end() - static_cast<ptrdiff_t>(limit));
}

}  // namespace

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

CBellServer::CBellServer(Options options)
    : m_options(std::move(options)), m_script(m_options.script) {}

CBellServer::~CBellServer() {
  Stop();
  if (m_ownsUploadDir) {
    std::error_code ec;
    std::filesystem::remove_all(m_uploadDir, ec);
  }
}

bool CBellServer::Start(std::string* error) {
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    if (m_listenFd >= 0) close(m_listenFd);
    m_listenFd = -1;
    return false;
  };
  if (m_running || m_stopping) return fail("the server was started already");

  std::string songError;
  auto songs = MakeSongs(m_options.songs, songError);
  if (!songs) return fail(songError);
  auto ready = MakeSong(m_options.readyText);
  if (!ready) return fail("the ready text cannot be carried by code page 936");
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
    if (ec || !mkdtemp(pattern.data())) return fail("cannot create a temporary upload folder");
    m_uploadDir = pattern;
    m_ownsUploadDir = true;
  } else {
    m_uploadDir = m_options.uploadDir;
    std::filesystem::create_directories(m_uploadDir, ec);
    if (!std::filesystem::is_directory(m_uploadDir, ec))
      return fail("cannot create the upload folder " + m_uploadDir);
  }
  m_uploadDir = std::filesystem::absolute(m_uploadDir, ec).lexically_normal().string();
  if (m_uploadDir.size() > 1 && m_uploadDir.ends_with('/')) m_uploadDir.pop_back();

  if (m_options.port < 0 || m_options.port > 65535)
    return fail("port out of range: " + std::to_string(m_options.port));
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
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
  setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(m_listenFd, found->ai_addr, found->ai_addrlen) != 0) {
    int e = errno;
    freeaddrinfo(found);
    return fail("cannot listen on " + m_options.bindAddress + " port " + service + ": " +
                std::strerror(e));
  }
  freeaddrinfo(found);
  if (listen(m_listenFd, 16) != 0) return fail(std::string("listen: ") + std::strerror(errno));

  sockaddr_storage local{};
  socklen_t localLength = sizeof local;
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
  if (pipe2(m_wakeFds, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));

  std::string shown =
      local.ss_family == AF_INET6 ? "[" + std::string(host) + "]" : std::string(host);
  Log("bellsim listening on " + shown + ":" + std::to_string(m_port));
  Log("uploads are stored in " + m_uploadDir + (m_options.storeUploads ? "" : " (not kept)"));
  m_running = true;
  m_acceptThread = std::thread([this] { AcceptLoop(); });
  return true;
}

void CBellServer::Stop() {
  if (!m_running) return;
  m_stopping = true;
  char wake = 1;
  ssize_t ignored = write(m_wakeFds[1], &wake, 1);
  (void)ignored;
  m_acceptThread.join();
  close(m_listenFd);
  m_listenFd = -1;
  {
    std::lock_guard lock(m_slotsMutex);
    for (auto& slot : m_slots)
      if (slot->fd >= 0) shutdown(slot->fd, SHUT_RDWR);
  }
  ReapFinished(true);
  close(m_wakeFds[0]);
  close(m_wakeFds[1]);
  m_wakeFds[0] = m_wakeFds[1] = -1;
  m_running = false;
}

int CBellServer::Port() const { return m_port; }
const std::string& CBellServer::UploadDir() const { return m_uploadDir; }

void CBellServer::SetScript(const Script& script) {
  std::lock_guard lock(m_mutex);
  m_script = script;
}

Script CBellServer::GetScript() const {
  std::lock_guard lock(m_mutex);
  return m_script;
}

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
uint64_t CBellServer::StatusQueries() const {
  std::lock_guard lock(m_mutex);
  return m_record.statusQueries;
}

bool CBellServer::WaitFor(const std::function<bool(const Record&)>& condition,
                          std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return condition(m_record); });
}

bool CBellServer::WaitForMessages(uint64_t total, std::chrono::milliseconds timeout) const {
  return WaitFor([total](const Record& r) { return r.messageTotal >= total; }, timeout);
}

bool CBellServer::WaitForClosed(uint64_t closedTotal, std::chrono::milliseconds timeout) const {
  return WaitFor([closedTotal](const Record& r) { return r.closedConnections >= closedTotal; },
                 timeout);
}

void CBellServer::Log(const std::string& line) const {
  if (!m_options.log) return;
  std::lock_guard lock(m_logMutex);
  m_options.log(line);
}

void CBellServer::Trim() {
  size_t limit = m_options.historyLimit;
  TrimFront(m_record.messages, limit);
  TrimFront(m_record.texts, limit);
  TrimFront(m_record.uploads, limit);
  if (m_record.clients.size() > limit + limit / 2 + 16) {
    std::vector<Client> kept;
    size_t closedToDrop = m_record.clients.size() - limit;
    for (auto& c : m_record.clients) {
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
  std::string line = message.line;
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
    for (auto it = m_record.clients.rbegin(); it != m_record.clients.rend(); ++it) {
      if (it->id == slot.id) {
        it->closed = reason;
        it->detail = detail;
        break;
      }
    }
    ++m_record.closedConnections;
  }
  {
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

bool CBellServer::DropHere(Session& s, Message& m) {
  ++s.messages;
  if (s.script.dropAfter <= 0 || s.messages != s.script.dropAfter) return false;
  m.dropped = true;
  m.line += " -> dropped the connection";
  RecordMessage(std::move(m));
  s.reason = CloseReason::Dropped;
  return true;
}

bool CBellServer::OnGreeting(Session& s) {
  unsigned char rest[3];
  if (!s.Read(rest, 3, s.Deadline(), "Greeting")) return false;
  if (std::memcmp(rest, "OLQ", 3) != 0) return s.Malformed("\"TOLQ\" expected");
  Message m;
  m.client = s.slot.id;
  m.kind = MessageKind::Greeting;
  m.line = s.Prefix() + "Greeting";
  if (DropHere(s, m)) return false;
  if (s.script.silent) {
    m.line += " -> no reply (silent)";
  } else {
    m.reply = s.script.greetingReply;
    m.line += " -> " + ShowBytes(m.reply) + (m.reply == "OK" ? "" : " (refused)");
  }
  bool sent = s.Reply(m.reply);
  if (!sent) m.line += ", reply could not be sent";
  RecordMessage(std::move(m));
  return sent;
}

bool CBellServer::OnCommand(Session& s) {
  unsigned char b[2];
  if (!s.Read(b, 2, s.Deadline(), "CommandPacket")) return false;
  Message m;
  m.client = s.slot.id;
  m.kind = MessageKind::Command;
  m.code = b[0];
  m.arg = b[1];
  std::string name;
  switch (m.code) {
    case SwitchScheduleCode:
      name = "SwitchSchedule";
      break;
    case PlayCommonTrack:
      name = "PlayCommonTrack";
      break;
    case PlayListTrack:
      name = "PlayListTrack";
      break;
    case PlayerControl:
      name = "PlayerControl";
      break;
    case PlaySongListEntry:
      name = "PlaySongListEntry";
      break;
    default:
      name = "Command code " + std::to_string(m.code);
      break;
  }
  m.line = s.Prefix() + name + " " + std::to_string(m.arg);
  if (DropHere(s, m)) return false;

  std::string effect;
  std::string reply;
  {
    std::lock_guard lock(m_mutex);
    PlayerState& p = m_record.player;
    const int n = static_cast<int>(p.songs.size());
    switch (m.code) {
      case SwitchScheduleCode:
        if (m.arg < kScheduleCount) m.line += std::string(" (") + kScheduleNames[m.arg] + ")";
        if (m.arg <= 2) {
          reply = s.script.switchReplies[m.arg];
          if (reply == "OK") p.schedule = m.arg;
        } else if (m.arg == 3) {
          p.schedulePlaying = false;
        } else if (m.arg == 4) {
          p.schedulePlaying = true;
        } else {
          effect = "unknown schedule, no reply";
        }
        break;
      case PlayCommonTrack:
        p.commonTrack = m.arg;
        break;
      case PlayListTrack:
        p.listTrack = m.arg;
        break;
      case PlaySongListEntry:
        if (m.arg < n) {
          p.current = m.arg;
          p.paused = false;
          effect = DescribeCurrent(p);
        } else {
          effect = "no such entry, ignored";
        }
        break;
      case PlayerControl:
        switch (m.arg) {
          case PlayPause:
            m.line += " PlayPause";
            if (p.current >= 0) {
              p.paused = !p.paused;
            } else if (n > 0) {
              p.current = 0;
              p.paused = false;
            }
            effect = DescribeCurrent(p);
            break;
          case PreviousTrack:
          case NextTrack:
            m.line += m.arg == NextTrack ? " NextTrack" : " PreviousTrack";
            if (n > 0) {
              if (m.arg == NextTrack)
                p.current = p.current < 0 ? 0 : (p.current + 1) % n;
              else
                p.current = p.current < 0 ? n - 1 : (p.current + n - 1) % n;
              p.paused = false;
            }
            effect = DescribeCurrent(p);
            break;
          case StopPlayback:
            m.line += " StopPlayback";
            p.current = -1;
            p.paused = false;
            effect = DescribeCurrent(p);
            break;
          case VolumeUp:
            m.line += " VolumeUp";
            p.volume = std::min(100, p.volume + 10);
            effect = DescribeVolume(p);
            break;
          case VolumeDown:
            m.line += " VolumeDown";
            p.volume = std::max(0, p.volume - 10);
            effect = DescribeVolume(p);
            break;
          case Mute:
            m.line += " Mute";
            p.muted = !p.muted;
            effect = DescribeVolume(p);
            break;
          case MaxVolume:
            m.line += " MaxVolume";
            p.volume = 100;
            p.muted = false;
            effect = DescribeVolume(p);
            break;
          default:
            effect = "unknown player control, ignored";
            break;
        }
        break;
      default:
        effect = "unknown command, ignored";
        break;
    }
  }
  if (!reply.empty()) {
    if (s.script.silent) {
      m.line += " -> no reply (silent)";
    } else {
      m.reply = reply;
      m.line += " -> " + ShowBytes(reply);
    }
  }
  if (!effect.empty()) m.line += (reply.empty() ? " -> " : ", ") + effect;
  bool sent = s.Reply(m.reply);
  if (!sent) m.line += ", reply could not be sent";
  RecordMessage(std::move(m));
  return sent;
}

bool CBellServer::OnStatusQuery(Session& s) {
  unsigned char b[2];
  if (!s.Read(b, 2, s.Deadline(), "StatusQuery")) return false;
  Message m;
  m.client = s.slot.id;
  m.kind = MessageKind::StatusQuery;
  m.count = wire::GetLe16(b);
  m.line = s.Prefix() + "StatusQuery count " + std::to_string(m.count);
  if (DropHere(s, m)) return false;
  std::string reply;
  {
    std::lock_guard lock(m_mutex);
    ++m_record.statusQueries;
    const PlayerState& p = m_record.player;
    reply += wire::Le32(static_cast<uint32_t>(p.current));
    if (p.current < 0) {
      if (p.readyText.ansi.empty()) {
        reply += wire::Le32(0);
      } else {
        reply += wire::Le32(static_cast<uint32_t>(p.readyText.ansi.size() + 1));
        reply += p.readyText.ansi;
        reply += '\0';
      }
      m.line += " -> " + DescribeCurrent(p);
    } else {
      reply += wire::Le32(static_cast<uint32_t>(p.songs.size()));
      for (const Song& song : p.songs) {
        reply += wire::Le32(static_cast<uint32_t>(song.ansi.size() + 1));
        reply += song.ansi;
        reply += '\0';
      }
      m.line += " -> " + DescribeCurrent(p) + ", " + std::to_string(p.songs.size()) + " entries";
    }
  }
  if (s.script.silent) {
    m.line += ", no reply (silent)";
  } else {
    m.reply = std::move(reply);
  }
  bool sent = s.Reply(m.reply);
  if (!sent) m.line += ", reply could not be sent";
  RecordMessage(std::move(m));
  return sent;
}

bool CBellServer::OnReadText(Session& s) {
  Clock::time_point until = s.Deadline();
  unsigned char b[2];
  if (!s.Read(b, 2, until, "ReadText")) return false;
  Message m;
  m.client = s.slot.id;
  m.kind = MessageKind::ReadText;
  m.count = wire::GetLe16(b);
  std::string raw(m.count, '\0');
  if (m.count > 0 && !s.Read(raw.data(), raw.size(), until, "ReadText")) return false;
  m.bytes = BeforeNul(raw);
  m.text = codepage::AnsiToUtf8(m.bytes);
  m.line = s.Prefix() + "ReadText " + Quote(m.text);
  if (raw.empty() || raw.back() != '\0')
    m.line += " (length " + std::to_string(m.count) + ", no NUL at its end)";
  if (DropHere(s, m)) return false;
  {
    std::lock_guard lock(m_mutex);
    m_record.texts.push_back(m.text);
  }
  RecordMessage(std::move(m));
  return true;
}

void CBellServer::RecordUpload(Upload upload) {
  {
    std::lock_guard lock(m_mutex);
    m_record.uploads.push_back(std::move(upload));
    Trim();
  }
  m_changed.notify_all();
}

bool CBellServer::OnUpload(Session& s) {
  Clock::time_point until = s.Deadline();
  unsigned char head[6];
  if (!s.Read(head, 2, until, "UploadFile")) return false;
  if (head[0] != 'P' || head[1] != 'F') return s.Malformed("\"UPF\" expected");
  if (!s.Read(head + 2, 4, until, "UploadFile")) return false;
  uint32_t nameLength = wire::GetLe32(head + 2);
  if (nameLength == 0 || nameLength > kMaxUploadNameLength)
    return s.Malformed("upload name length " + std::to_string(nameLength));
  std::string rawName(nameLength, '\0');
  if (!s.Read(rawName.data(), rawName.size(), until, "UploadFile")) return false;

  Message m;
  m.client = s.slot.id;
  m.kind = MessageKind::Upload;
  m.bytes = BeforeNul(rawName);
  m.text = codepage::AnsiToUtf8(m.bytes);
  Upload up;
  up.client = s.slot.id;
  up.name = m.text;
  // The last component only, split after conversion so that a trail byte
  // of a double-byte character is never taken for a backslash.
  size_t cut = up.name.find_last_of("/\\");
  std::string last = cut == std::string::npos ? up.name : up.name.substr(cut + 1);
  bool usable = !last.empty() && last != "." && last != ".." && !last.starts_with(kPartialPrefix) &&
                last.size() <= NAME_MAX;
  if (usable) up.storedName = last;
  m.line =
      s.Prefix() + "Upload " + (up.storedName == up.name ? PlainOrQuoted(up.name) : Quote(up.name));
  if (DropHere(s, m)) return false;

  auto finish = [&](bool goOn) {
    RecordUpload(up);
    RecordMessage(std::move(m));
    return goOn;
  };

  if (s.script.silent) {
    up.result = UploadResult::Silent;
    m.line += " -> no reply (silent)";
    return finish(true);
  }
  // The file is created before 'K' goes out, so 'E' can tell a failure.
  int file = -1;
  std::string partial;
  char reply = s.script.uploadReply;
  std::string why;
  if (reply == kUploadGoOn) {
    if (!usable) {
      reply = kUploadFailed;
      why = "no usable file name";
    } else if (m_options.storeUploads) {
      partial = m_uploadDir + "/" + std::string(kPartialPrefix) + "XXXXXX";
      file = mkostemp(partial.data(), O_CLOEXEC);
      if (file >= 0) fchmod(file, 0644);  // an ordinary file, not a private temporary one
      if (file < 0) {
        reply = kUploadFailed;
        why = std::string("cannot create the file: ") + std::strerror(errno);
      }
    }
  } else {
    why = "as scripted";
  }
  up.reply = reply;
  m.reply = std::string(1, reply);
  bool sent = s.Reply(m.reply);
  if (reply != kUploadGoOn) {
    up.result = UploadResult::Refused;
    m.line += " -> " + ShowBytes(m.reply) + " (refused, " + why + ")";
    return finish(sent);
  }
  auto discard = [&] {
    if (file >= 0) {
      close(file);
      unlink(partial.c_str());
      file = -1;
    }
  };
  if (!sent) {
    discard();
    up.result = UploadResult::Incomplete;
    m.line += " -> K could not be sent";
    return finish(false);
  }

  unsigned char lengthBytes[4];
  if (!s.Read(lengthBytes, 4, s.Deadline(), "UploadFile length")) {
    discard();
    up.result = UploadResult::Incomplete;
    m.line += " -> K, no file length";
    return finish(false);
  }
  up.length = wire::GetLe32(lengthBytes);
  std::vector<char> buffer(kUploadChunk);
  bool writeFailed = false;
  while (up.received < up.length) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), up.length - up.received));
    size_t got = 0;
    Io io = ReadSome(s.fd, buffer.data(), want, s.script.stallTimeout, got);
    if (io != Io::Ok) {
      discard();
      up.result = UploadResult::Incomplete;
      s.reason = CloseReason::Stalled;
      s.detail = (io == Io::TimedOut
                      ? "no byte for " + std::to_string(s.script.stallTimeout.count()) + " ms"
                      : std::string("connection closed")) +
                 " inside the upload content, after " + std::to_string(up.received) + " of " +
                 std::to_string(up.length) + " bytes";
      m.line += " -> K, " + std::to_string(up.received) + " of " + std::to_string(up.length) +
                " bytes, incomplete, nothing kept";
      return finish(false);
    }
    up.received += got;
    if (file >= 0 && !writeFailed) {
      size_t written = 0;
      while (written < got) {
        ssize_t w = write(file, buffer.data() + written, got - written);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          writeFailed = true;
          break;
        }
        written += static_cast<size_t>(w);
      }
    }
  }
  std::string size = std::to_string(up.length) + " bytes";
  if (!m_options.storeUploads) {
    up.result = UploadResult::Discarded;
    m.line += " " + size + " received, not kept";
    return finish(true);
  }
  if (close(file) != 0) writeFailed = true;
  file = -1;
  up.path = m_uploadDir + "/" + up.storedName;
  if (!writeFailed && rename(partial.c_str(), up.path.c_str()) != 0) writeFailed = true;
  if (writeFailed) {
    unlink(partial.c_str());
    up.path.clear();
    up.result = UploadResult::WriteFailed;
    m.line += " " + size + " received, could not be stored";
    return finish(true);
  }
  up.result = UploadResult::Stored;
  m.line += " " + size + " stored" +
            (up.storedName == up.name ? "" : " as " + PlainOrQuoted(up.storedName));
  return finish(true);
}

bool CBellServer::OnLeave(Session& s) {
  unsigned char rest[2];
  if (!s.Read(rest, 2, s.Deadline(), "Leave")) return false;
  if (rest[0] != 'Q' || rest[1] != 'Q') return s.Malformed("\"QQQ\" expected");
  Message m;
  m.client = s.slot.id;
  m.kind = MessageKind::Leave;
  m.line = s.Prefix() + "Leave";
  if (DropHere(s, m)) return false;
  RecordMessage(std::move(m));
  s.reason = CloseReason::Left;
  return false;
}

}  // namespace bellsim
