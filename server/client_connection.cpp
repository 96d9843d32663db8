/*
 * Drives one socket from two main-loop sources, a descriptor watch and a one-shot timer. OnIo
 * flushes waiting replies, then Receive appends bytes to m_in and HandleInput hands them to
 * HandleMessage or HandleUploadBytes according to m_state; answers go through Reply into m_out and
 * out by Flush. More than kMaxPendingReply bytes in m_out holds back both reading and parsing. One
 * m_deadline serves the waits for a first byte, the rest of a message, upload content and a slow
 * reader, with m_deadlineWhat as the reason logged. Close can run inside Receive, Flush or
 * HandleMessage, so their callers test Open() before going on.
 */
#include "server/client_connection.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "link/wire.h"
#include "server/message_parser.h"
#include "server/protocol_log.h"
#include "server/server_limits.h"

namespace cuebell {

namespace {

constexpr size_t kReadPiece = 64 * 1024;
// Input kept while the parser waits for the rest of a message (the longest
// message fits) or while replies wait for the client.
constexpr size_t kMaxInput = kMaxMessageBytes + kReadPiece;

constexpr const char* kScheduleNames[kScheduleCount] = {"晴天", "雨天", "临时", "停止", "播放"};
// Indexed by the argument itself; entry 0 only fills the place, as the named actions start at 1.
constexpr const char* kPlayerNames[9] = {"",           "PlayPause",    "PreviousTrack",
                                         "NextTrack",  "StopPlayback", "VolumeUp",
                                         "VolumeDown", "Mute",         "MaxVolume"};

// Used for the log only. A value outside the tables stays a bare number: PlayerControl with 9
// gives "PlayerControl 9", while SwitchSchedule with 1 gives "SwitchSchedule 1 (雨天)".
std::string CommandName(uint8_t code, uint8_t arg) {
  std::string name;
  switch (code) {
    case SwitchScheduleCode:
      name = "SwitchSchedule " + std::to_string(arg);
      if (arg < kScheduleCount) name += std::string(" (") + kScheduleNames[arg] + ")";
      return name;
    case PlayCommonTrack:
      return "PlayCommonTrack " + std::to_string(arg);
    case PlayListTrack:
      return "PlayListTrack " + std::to_string(arg);
    case PlayerControl:
      name = "PlayerControl " + std::to_string(arg);
      if (arg >= 1 && arg <= 8) name += std::string(" ") + kPlayerNames[arg];
      return name;
    case PlaySongListEntry:
      return "PlaySongListEntry " + std::to_string(arg);
    default:
      return "Command code " + std::to_string(code) + " " + std::to_string(arg);
  }
}

std::string AddressOf(const std::string& peer) {
  const size_t colon = peer.rfind(':');
  std::string address = colon == std::string::npos ? peer : peer.substr(0, colon);
  if (address.size() > 1 && address.front() == '[') address = address.substr(1, address.size() - 2);
  return address;
}

}  // namespace

// m_address is built from the member m_peer, the parameter having been moved from by then; this
// relies on m_peer being declared before m_address in the class.
CClientConnection::CClientConnection(int id, int fd, std::string peer, BellService& service,
                                     Limits limits, std::function<void(CClientConnection&)> closed)
    : m_id(id),
      m_fd(fd),
      m_peer(std::move(peer)),
      m_address(AddressOf(m_peer)),
      m_service(service),
      m_limits(limits),
      m_closed(std::move(closed)) {
  g_unix_set_fd_nonblocking(m_fd, TRUE, nullptr);
  m_deadlineWhat = "no byte for " + std::to_string(m_limits.firstByteMs) + " ms after connecting";
  SetDeadline(m_limits.firstByteMs);
  UpdateWatch();
}

// Releases what Close would when the connection is destroyed while open, but without a log line or
// the m_closed callback.
CClientConnection::~CClientConnection() {
  if (m_watch) g_source_remove(m_watch);
  if (m_timer) g_source_remove(m_timer);
  if (m_upload) m_upload->Abandon();
  if (m_fd >= 0) close(m_fd);
}

void CClientConnection::Log(const std::string& line) const { LogLine(ClientPrefix(m_id) + line); }

// Does nothing the second time, which keeps m_closed to one call. The watch goes before the
// descriptor is closed, so the loop never polls a number the system may have given to another
// file.
void CClientConnection::Close(const std::string& reason) {
  if (m_fd < 0) return;
  if (m_upload) {
    m_upload->Abandon();
    m_upload.reset();
    Log(m_uploadLine + " -> K, " + std::to_string(m_uploadReceived) + " of " +
        std::to_string(m_uploadLength) + " bytes, incomplete, nothing kept");
  }
  if (m_watch) g_source_remove(m_watch);
  if (m_timer) g_source_remove(m_timer);
  m_watch = m_timer = 0;
  close(m_fd);
  m_fd = -1;
  Log("closed: " + reason);
  m_closed(*this);
}

gboolean CClientConnection::OnIo(gint, GIOCondition condition, gpointer self) {
  auto* c = static_cast<CClientConnection*>(self);
  if (condition & G_IO_OUT) {
    c->Flush();
    // Input held back while the replies waited may be carried out now.
    if (c->Open() && c->m_out.size() <= kMaxPendingReply) c->HandleInput();
  }
  if (c->Open() && (condition & (G_IO_IN | G_IO_HUP | G_IO_ERR))) c->Receive();
  if (c->Open()) c->UpdateWatch();
  return G_SOURCE_CONTINUE;  // a closed connection has removed its watch already
}

gboolean CClientConnection::OnTimer(gpointer self) {
  auto* c = static_cast<CClientConnection*>(self);
  // The source now running ends by its return value; clearing the id first keeps Close and
  // SetDeadline from removing it a second time.
  c->m_timer = 0;
  if (c->m_deadline == 0) return G_SOURCE_REMOVE;
  const gint64 left = c->m_deadline - g_get_monotonic_time();
  if (left > 0) {
    // The deadline moved on since this timer was armed, so it waits for the remainder, rounded up:
    // 1500 microseconds left become 2 ms, not 1, which would fire too early.
    c->m_timer = g_timeout_add(static_cast<guint>((left + 999) / 1000), OnTimer, c);
    c->m_timerDue = c->m_deadline;
    return G_SOURCE_REMOVE;
  }
  c->Close(c->m_deadlineWhat);
  return G_SOURCE_REMOVE;
}

// Moving a deadline later costs no new timer: with one due in 5 s and a deadline now 8 s away, the
// timer fires at 5 s and OnTimer arms it for the other 3. Only an earlier deadline replaces the
// timer.
void CClientConnection::SetDeadline(int ms) {
  if (ms <= 0) {
    m_deadline = 0;
    return;  // a timer still armed finds no deadline and ends
  }
  m_deadline = g_get_monotonic_time() + gint64{ms} * 1000;
  // A timer armed for a later deadline (the first byte's) is armed anew.
  if (m_timer && m_timerDue > m_deadline) {
    g_source_remove(m_timer);
    m_timer = 0;
  }
  if (!m_timer) {
    m_timer = g_timeout_add(static_cast<guint>(ms), OnTimer, this);
    m_timerDue = m_deadline;
  }
}

void CClientConnection::UpdateWatch() {
  if (m_fd < 0) return;
  int condition = 0;
  // While blocked, unread bytes stay in the kernel and TCP slows the client down. When replies are
  // the cause, m_out is not empty, so G_IO_OUT still brings OnIo back.
  const bool blocked = m_out.size() > kMaxPendingReply || In().size() >= kMaxInput;
  if (!blocked && !m_peerDone) condition |= G_IO_IN;
  if (!m_out.empty()) condition |= G_IO_OUT;
  if (m_watch && condition == m_watchCondition) return;
  if (m_watch) g_source_remove(m_watch);
  m_watch = 0;
  m_watchCondition = GIOCondition(condition);
  if (condition) m_watch = g_unix_fd_add(m_fd, m_watchCondition, OnIo, this);
}

void CClientConnection::Receive() {
  char buffer[kReadPiece];
  while (Open() && !m_peerDone && In().size() < kMaxInput && m_out.size() <= kMaxPendingReply) {
    // Asks for no more than the room left, so the unread input cannot pass kMaxInput.
    const ssize_t n = recv(m_fd, buffer, std::min(sizeof buffer, kMaxInput - In().size()), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      Close("closed by the client (" + std::string(g_strerror(errno)) + ")");
      return;
    }
    if (n == 0) {
      m_peerDone = true;
      break;
    }
    if (!m_spoke) {
      m_spoke = true;
      SetDeadline(0);
    }
    m_in.append(buffer, static_cast<size_t>(n));
    HandleInput();
  }
  if (Open() && m_peerDone) {
    HandleInput();
    if (!Open()) return;
    // With the client's side closed nothing more can complete a message, so leftover bytes or an
    // unfinished upload mean it was cut off.
    if (m_state != State::Messages || !In().empty())
      Close("message cut off (connection closed inside it)");
    else
      Close("closed by the client");
  }
}

void CClientConnection::HandleInput() {
  bool progress = true;
  while (Open() && progress && m_out.size() <= kMaxPendingReply) {
    progress = m_state == State::Messages ? HandleMessage() : HandleUploadBytes();
  }
  if (!Open()) return;
  // What the connection now waits for from the client, and how long.
  if (m_state == State::Messages && !In().empty() && m_deadline == 0) {
    // Armed only when no deadline runs, so further bytes of the same unfinished message do not
    // extend it.
    m_deadlineWhat = "message cut off (no byte for " + std::to_string(m_limits.stallMs) + " ms)";
    SetDeadline(m_limits.stallMs);
  } else if (m_state == State::Messages && In().empty() && m_out.empty()) {
    SetDeadline(0);
  }
}

bool CClientConnection::HandleMessage() {
  if (In().empty()) return false;
  ParseResult parsed = ParseMessage(In());
  if (parsed.status == ParseStatus::NeedMore) return false;
  if (parsed.status == ParseStatus::Malformed) {
    // After a malformed message the start of the next one is unknown, so the connection cannot go
    // on.
    Close("malformed input (" + parsed.problem + ")");
    return false;
  }
  Consume(parsed.consumed);
  SetDeadline(0);  // the next message gets a limit of its own
  const ClientMessage& m = parsed.message;
  switch (m.kind) {
    case MessageKind::Greeting:
      Log("Greeting -> OK");
      Reply("OK");
      break;
    case MessageKind::Command: {
      Outcome o = m_service.Command(m.code, m.arg);
      std::string line = CommandName(m.code, m.arg);
      if (!o.reply.empty()) line += " -> " + ShowBytes(o.reply);
      if (!o.effect.empty()) line += (o.reply.empty() ? " -> " : ", ") + o.effect;
      Log(line);
      Reply(o.reply);
      break;
    }
    case MessageKind::StatusQuery: {
      Outcome o = m_service.StatusQuery(m.count);
      Log("StatusQuery count " + std::to_string(m.count) + " -> " + o.effect);
      Reply(o.reply);
      break;
    }
    case MessageKind::ReadText: {
      std::string line = "ReadText " + QuoteAnsi(m.text);
      if (m.nulMissing) line += " (length " + std::to_string(m.count) + ", no NUL at its end)";
      std::string effect = m_service.ReadText(m.text);
      Log(line + (effect.empty() ? "" : " -> " + effect));
      break;
    }
    case MessageKind::UploadHead: {
      m_uploadLine = "Upload " + QuoteAnsi(m.text);
      std::string why;
      m_upload = m_service.BeginUpload(m.text, why);
      if (!m_upload) {
        Log(m_uploadLine + " -> E (" + why + ")");
        Reply(std::string(1, static_cast<char>(kUploadFailed)));
        break;
      }
      // Sent while m_state is still Messages: Flush may then clear the deadline, which is why the
      // upload's own is set after it.
      Reply(std::string(1, static_cast<char>(kUploadGoOn)));
      m_state = State::UploadLength;
      m_uploadLength = 0;
      m_uploadReceived = 0;
      m_deadlineWhat = "upload cut off (no byte for " + std::to_string(m_limits.stallMs) + " ms)";
      SetDeadline(m_limits.stallMs);
      break;
    }
    case MessageKind::Leave:
      Log("Leave");
      Close("left");
      return false;
  }
  return true;
}

bool CClientConnection::HandleUploadBytes() {
  if (m_state == State::UploadLength) {
    // The length may arrive in pieces and is read only when its four bytes are there, lowest
    // first: 10 01 00 00 in hex is 272. A length of 0 skips the content and finishes at once.
    if (In().size() < 4) return false;
    m_uploadLength = wire::GetLe32(reinterpret_cast<const unsigned char*>(In().data()));
    Consume(4);
    m_state = State::UploadContent;
    SetDeadline(m_limits.stallMs);
  }
  const uint64_t left = m_uploadLength - m_uploadReceived;
  if (left > 0) {
    if (In().empty()) return false;
    // Never takes more than the upload still lacks, since the next message may follow directly:
    // with 6 bytes missing and 9 buffered, 3 stay for HandleMessage.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(left, In().size()));
    // Has to come before Consume, which may clear or shift the buffer this view points into.
    m_upload->Write(In().substr(0, take));
    Consume(take);
    m_uploadReceived += take;
    SetDeadline(m_limits.stallMs);  // each piece has the limit anew
    if (m_uploadReceived < m_uploadLength) return false;
  }
  // Taken out of m_upload before Finish, so that a later Close or the destructor does not abandon
  // a finished upload.
  std::unique_ptr<UploadTarget> upload = std::move(m_upload);
  m_state = State::Messages;
  SetDeadline(0);
  Log(m_uploadLine + " -> K, " + std::to_string(m_uploadLength) + " bytes " + upload->Finish());
  return true;
}

void CClientConnection::Consume(size_t n) {
  // Messages are taken from the front without moving the rest each time:
  // the buffer is compacted once its unread part is the smaller one.
  m_inStart += n;
  // Views from In() are invalid after this. With 70000 bytes taken of 100000 the remaining 30000
  // are moved to the front; with 70000 of 200000 they stay where they are.
  if (m_inStart == m_in.size()) {
    m_in.clear();
    m_inStart = 0;
  } else if (m_inStart > kReadPiece && m_inStart > m_in.size() / 2) {
    m_in.erase(0, m_inStart);
    m_inStart = 0;
  }
}

void CClientConnection::Reply(std::string_view bytes) {
  if (bytes.empty()) return;
  m_out.append(bytes);
  Flush();
}

void CClientConnection::Flush() {
  bool sentSome = false;
  while (Open() && !m_out.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error here instead of a SIGPIPE,
    // which would end the whole server by default.
    const ssize_t n = send(m_fd, m_out.data(), m_out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      Close("reply could not be sent (" + std::string(g_strerror(errno)) + ")");
      return;
    }
    m_out.erase(0, static_cast<size_t>(n));
    sentSome = true;
  }
  if (!Open()) return;
  // Each partial send renews the limit, but a call that sends nothing leaves a running deadline
  // alone, so a client that takes no bytes still runs into it.
  if (!m_out.empty() && (sentSome || m_deadline == 0)) {
    m_deadlineWhat =
        "reply not taken (no room to send for " + std::to_string(m_limits.stallMs) + " ms)";
    SetDeadline(m_limits.stallMs);
  }
  if (m_out.empty() && m_state == State::Messages && In().empty()) SetDeadline(0);
}

}  // namespace cuebell
