#include "link/control_link.h"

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
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/name_lookup.h"
#include "link/receive_buffer.h"

namespace {

using Clock = std::chrono::steady_clock;
using link_detail::MsLeft;
using link_detail::WaitFor;

Clock::time_point DeadlineIn(int ms) {
  return Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
}

// What stopped a send or a receive besides an errno: the peer closed.
constexpr int kEndOfStream = link_detail::ReceiveBuffer::kEndOfStream;

// Sends all of `size` bytes before the deadline. A dead peer gives an error,
// never a signal. 0 when all went out, else what stopped it. `flags` are
// added to the send (MSG_MORE: more follows at once, so the system may
// gather the bytes into full segments).
// `tick`, when given, is asked every kUploadTickMs while the send waits for
// room; when it says no, the send stops with ECANCELED.
int SendUntil(int fd, const void* data, size_t size, Clock::time_point deadline, int flags = 0,
              const std::function<bool()>* tick = nullptr) {
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT | flags);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!tick || !*tick) {
        if (int error = WaitFor(fd, POLLOUT, deadline)) return error;
        continue;
      }
      const Clock::time_point slice =
          std::min(deadline, Clock::now() + std::chrono::milliseconds(kUploadTickMs));
      const int error = WaitFor(fd, POLLOUT, slice);
      if (error == ETIMEDOUT && slice < deadline) {
        if (!(*tick)()) return ECANCELED;
      } else if (error) {
        return error;
      }
    } else {
      return n < 0 ? errno : EPIPE;
    }
  }
  return 0;
}

// Connects `fd` to the first of `addresses` that answers before the
// deadline. The socket is left blocking. 0 when connected, else the errno of
// the last attempt (ETIMEDOUT when the time ran out).
int ConnectSocket(int fd, const std::vector<sockaddr_in>& addresses, Clock::time_point deadline) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
  int error = ETIMEDOUT;
  for (const sockaddr_in& a : addresses) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
      error = 0;
    } else if (errno == EINPROGRESS || errno == EINTR) {
      error = WaitFor(fd, POLLOUT, deadline);
      socklen_t length = sizeof error;
      if (error == 0 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    } else {
      error = errno;
    }
    if (error == 0 || MsLeft(deadline) == 0) break;
  }
  if (fcntl(fd, F_SETFL, flags) < 0 && error == 0) error = errno;
  return error;
}

}  // namespace

std::optional<uint8_t> CommandArgument(int value) {
  if (value == -1) return uint8_t{0xFF};
  if (value < 0 || value > 0xFF) return std::nullopt;
  return static_cast<uint8_t>(value);
}

CControlLink::CControlLink() = default;

CControlLink::~CControlLink() { Close(); }

void CControlLink::Close() {
  if (m_socket >= 0) close(m_socket);
  m_socket = -1;
  m_connected = false;
  m_input.Attach(-1);
}

void CControlLink::AdoptConnectedSocket(int socket) {
  Close();
  m_socket = socket;
  m_connected = socket >= 0;
  m_input.Attach(socket);
}

void CControlLink::AdoptLink(CControlLink& other) {
  if (&other == this) return;
  Close();
  std::swap(m_input, other.m_input);
  m_socket = std::exchange(other.m_socket, -1);
  m_connected = std::exchange(other.m_connected, false);
  other.m_input.Attach(-1);
}

void CControlLink::ClearError() {
  m_lastError = 0;
  m_lastErrorText.clear();
}

void CControlLink::SetErrorText(int error, std::string text) {
  m_lastError = error;
  m_lastErrorText = std::move(text);
}

void CControlLink::SetError(int error) {
  if (error == kEndOfStream) {
    SetErrorText(0, "the server closed the connection");
  } else if (error == ETIMEDOUT) {
    SetErrorText(error, "the server did not answer in time");
  } else if (error != 0) {
    SetErrorText(error, std::strerror(error));
  }
}

void CControlLink::BeginExchange(bool bounded) {
  ClearError();
  m_exchangeDeadline = bounded ? std::min(DeadlineIn(m_limits.exchangeMs), m_deadline) : m_deadline;
}

bool CControlLink::TimedOut() const { return m_lastError == ETIMEDOUT; }

// A field, or room to send one, is waited for at most the reply limit, and
// never past the end of the exchange.
CControlLink::Clock::time_point CControlLink::FieldDeadline() const {
  return link_detail::FieldTimer(m_limits.replyMs, m_exchangeDeadline).Deadline();
}

bool CControlLink::SendAll(const void* data, size_t size, bool more) {
  int error = SendUntil(m_socket, data, size, FieldDeadline(), more ? MSG_MORE : 0);
  SetError(error);
  return error == 0;
}

bool CControlLink::SendContent(const void* data, size_t size, bool more,
                               const std::function<bool()>& keepGoing, bool& abandoned) {
  int error = SendUntil(m_socket, data, size, FieldDeadline(), more ? MSG_MORE : 0, &keepGoing);
  abandoned = error == ECANCELED;
  if (abandoned)
    SetErrorText(0, "the upload was abandoned");
  else
    SetError(error);
  return error == 0;
}

bool CControlLink::ReceiveAll(void* data, size_t size) {
  link_detail::FieldTimer timer(m_limits.replyMs, m_exchangeDeadline);
  int error = m_input.Read(data, size, timer);
  SetError(error);
  return error == 0;
}

// Bytes the server sent unasked mean it is still there; only with nothing
// held is the socket asked, and what it has is taken into the input.
bool CControlLink::PeerHasClosed() {
  const int error = m_input.Check();
  SetError(error);
  return error != 0;
}

bool CControlLink::StillOpen() {
  if (!m_connected) return false;
  if (!PeerHasClosed()) return true;
  Close();
  return false;
}

ConnectOutcome CControlLink::Connect(const std::string& address, int port) {
  if (m_connected) Leave();
  Close();
  // The whole of it, name lookup and greeting included, is one exchange.
  BeginExchange(true);
  m_port = port;

  m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_socket < 0) {
    SetError(errno);
    m_socket = -1;
    return ConnectOutcome::SocketFailed;
  }
  m_input.Attach(m_socket);
  // Every message is small and waits for its reply (or is the last before
  // one): nothing gains from holding it back.
  int on = 1;
  setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  // Name lookup and connecting share the connect limit.
  const Clock::time_point connectBy = std::min(DeadlineIn(m_limits.connectMs), m_exchangeDeadline);
  if (port <= 0 || port > 0xFFFF) {
    SetErrorText(EINVAL, "port " + std::to_string(port) + " is no TCP port");
    Close();
    return ConnectOutcome::ConnectionFailed;
  }
  LookupResult found = LookUpBefore(m_resolver, address, port, connectBy);
  if (found.error != 0) {
    SetErrorText(found.error, found.text);
    Close();
    return ConnectOutcome::ConnectionFailed;
  }
  if (int error = ConnectSocket(m_socket, found.addresses, connectBy)) {
    SetError(error);
    Close();
    return ConnectOutcome::ConnectionFailed;
  }
  unsigned char reply[2];
  if (!SendAll(kGreeting, 4) || !ReceiveAll(reply, sizeof reply)) {
    Close();
    return ConnectOutcome::Refused;
  }
  if (reply[0] != 'O' || reply[1] != 'K') {
    SetErrorText(0, "the server did not accept the greeting");
    Close();
    return ConnectOutcome::Refused;
  }
  m_connected = true;
  return ConnectOutcome::Connected;
}

bool CControlLink::Leave() {
  BeginExchange(true);
  if (!m_connected) return false;
  SendAll(kLeave, 3);  // the link closes whether or not it got through
  Close();
  return true;
}

SendOutcome CControlLink::SendCommand(uint8_t code, int argument) {
  BeginExchange(true);
  if (!m_connected) return SendOutcome::NotConnected;
  const std::optional<uint8_t> byte = CommandArgument(argument);
  if (!byte) return SendOutcome::BadArgument;
  const unsigned char packet[3] = {kCommandPacket, code, *byte};
  if (PeerHasClosed() || !SendAll(packet, sizeof packet)) {
    Close();
    return TimedOut() ? SendOutcome::TimedOut : SendOutcome::ConnectionLost;
  }
  return SendOutcome::Sent;
}

SwitchOutcome CControlLink::SwitchSchedule(int index) {
  BeginExchange(true);
  if (!m_connected) return SwitchOutcome::NotConnected;
  const std::optional<uint8_t> byte = CommandArgument(index);
  if (!byte) return SwitchOutcome::BadArgument;
  const unsigned char argument = *byte;
  const unsigned char packet[3] = {kCommandPacket, SwitchScheduleCode, argument};
  auto lost = [this] {
    Close();
    return TimedOut() ? SwitchOutcome::TimedOut : SwitchOutcome::ConnectionLost;
  };
  if (PeerHasClosed() || !SendAll(packet, sizeof packet)) return lost();
  // A reply follows the indexes up to 2, no selection (-1, sent as 0xFF)
  // included: left unread, it would be taken as the next exchange's answer.
  // Stopping and starting playback (3, 4) and the indexes past them get none.
  if (index > 2) return SwitchOutcome::Done;
  unsigned char reply[2];
  if (!ReceiveAll(reply, sizeof reply)) return lost();
  if (reply[0] == 'O' && reply[1] == 'K') return SwitchOutcome::Done;
  if (reply[0] == 'E' && reply[1] == '1') return SwitchOutcome::ScheduleEmpty;
  if (reply[0] == 'E' && reply[1] == '2') return SwitchOutcome::Failed;
  return SwitchOutcome::Other;
}

ReadTextOutcome CControlLink::ReadText(std::string_view text) {
  BeginExchange(true);
  if (!m_connected) return ReadTextOutcome::NotConnected;
  if (text.empty()) return ReadTextOutcome::Empty;
  if (text.size() + 1 > kMaxReadTextBytes) return ReadTextOutcome::TooLong;
  const size_t length = text.size() + 1;
  std::string message;
  message.reserve(3 + length);
  message += static_cast<char>(kReadText);
  message += wire::Le16(static_cast<uint16_t>(length));
  message += text;
  message += '\0';
  if (PeerHasClosed() || !SendAll(message.data(), message.size())) {
    Close();
    return TimedOut() ? ReadTextOutcome::TimedOut : ReadTextOutcome::ConnectionLost;
  }
  return ReadTextOutcome::Sent;
}

UploadOutcome CControlLink::UploadFile(UploadFilePtr upload, std::string_view name,
                                       const UploadHandlers& handlers) {
  // Closed on the way out, not when the caller's statement ends (where a
  // by-value argument would be).
  const UploadFilePtr owned = std::move(upload);
  std::FILE* const file = owned.get();
  struct stat info {};
  // Only a regular file has a length that its content keeps (a pipe or a
  // device says 0, or never ends): anything else is refused before a byte goes out.
  const bool regular =
      file && fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0;
  if (m_connected && !regular) {
    BeginExchange(false);
    SetErrorText(0, "not a regular file");
    return UploadOutcome::ReadFailed;
  }
  const uint64_t size = regular ? static_cast<uint64_t>(info.st_size) : 0;
  return UploadFrom(
      size, name,
      [file](char* buffer, size_t bytes) { return std::fread(buffer, 1, bytes, file) == bytes; },
      handlers);
}

UploadOutcome CControlLink::UploadFrom(uint64_t size, std::string_view name,
                                       const UploadSource& source, const UploadHandlers& handlers) {
  // A big file on a slow line takes long: only each piece is bounded.
  BeginExchange(false);
  if (!m_connected) return UploadOutcome::NotConnected;
  if (size > 0xFFFFFFFFu || name.size() >= 0xFFFFFFFFu) return UploadOutcome::TooLarge;

  auto lost = [this] {
    Close();
    return TimedOut() ? UploadOutcome::TimedOut : UploadOutcome::ConnectionLost;
  };

  std::string header(kUploadHeader, 3);
  header += wire::Le32(static_cast<uint32_t>(name.size() + 1));
  header += name;
  header += '\0';
  if (PeerHasClosed() || !SendAll(header.data(), header.size())) return lost();

  unsigned char reply = 0;
  if (!ReceiveAll(&reply, 1)) return lost();
  if (reply == kUploadFailed) return UploadOutcome::Refused;
  if (reply != kUploadGoOn) return UploadOutcome::OtherReply;

  // Only a little of the content waits in the system unsent, so a send
  // returns as the server takes the content (the progress moves in small
  // steps, and an abandon is not held up behind megabytes already queued).
  int unsent = kUploadUnsentBytes;
  setsockopt(m_socket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent, sizeof unsent);
  if (handlers.accepted) handlers.accepted(static_cast<uint32_t>(size));
  const std::string length = wire::Le32(static_cast<uint32_t>(size));
  if (!SendAll(length.data(), length.size(), size > 0)) return lost();

  // One piece at a time through one buffer. A file that gives fewer bytes
  // than it had when the length went out leaves the server waiting for the
  // rest: the link is closed. Every piece but the last is marked as
  // followed by more, so the pieces travel in full segments (the link sends
  // each small message at once otherwise); the last one pushes them out.
  char piece[kUploadPiece];
  uint64_t sent = 0;
  bool abandoned = false;
  auto failed = [&] {
    if (!abandoned) return lost();
    Close();
    return UploadOutcome::Abandoned;
  };
  auto goOn = [&] { return !handlers.keepGoing || handlers.keepGoing(); };
  while (size - sent > kUploadPiece) {
    if (!source(piece, kUploadPiece)) {
      Close();
      return UploadOutcome::ReadFailed;
    }
    abandoned = !goOn();
    if (abandoned || !SendContent(piece, kUploadPiece, true, handlers.keepGoing, abandoned))
      return failed();
    sent += kUploadPiece;
    if (handlers.progress) handlers.progress(sent, size);
  }
  const auto rest = static_cast<size_t>(size - sent);
  if (rest > 0) {
    if (!source(piece, rest)) {
      Close();
      return UploadOutcome::ReadFailed;
    }
    abandoned = !goOn();
    if (abandoned || !SendContent(piece, rest, false, handlers.keepGoing, abandoned))
      return failed();
  }
  return UploadOutcome::Done;
}
