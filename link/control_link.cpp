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

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineIn(int ms) {
  return Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
}

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// What stopped a send or a receive besides an errno: the peer closed.
constexpr int kEndOfStream = -1;

// Waits until `fd` is ready for `events` (or has an error to report) or the
// deadline passes. 0 when ready, else ETIMEDOUT or poll's errno.
int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = poll(&p, 1, MsLeft(deadline));
    if (rc > 0) return 0;
    if (rc == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

// Sends all of `size` bytes before the deadline. A dead peer gives an error,
// never a signal. 0 when all went out, else what stopped it.
int SendUntil(int fd, const void* data, size_t size, Clock::time_point deadline) {
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (int error = WaitFor(fd, POLLOUT, deadline)) return error;
    } else {
      return n < 0 ? errno : EPIPE;
    }
  }
  return 0;
}

// Receives exactly `size` bytes before the deadline, gathering a field that
// arrives in parts. 0 when all came, else what stopped it: kEndOfStream,
// ETIMEDOUT or recv's errno.
int ReceiveUntil(int fd, void* data, size_t size, Clock::time_point deadline) {
  auto p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = recv(fd, p, size, MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
    } else if (n == 0) {
      return kEndOfStream;
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (int error = WaitFor(fd, POLLIN, deadline)) return error;
    } else {
      return errno;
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

// A window over the socket for reading a reply of many fields with few
// system calls. It looks at what has arrived (MSG_PEEK) and takes from the
// socket only the bytes the reader has used, so the stream stays in step:
// nothing after the reply is taken. When a field is not complete yet, the
// bytes looked at so far are taken (they all belong to that field), so that
// waiting for the rest finds the socket empty.
class ReceiveWindow {
 public:
  explicit ReceiveWindow(int fd) : m_fd(fd) {}

  // Copies the next `size` bytes (at most the window's size) to `out`.
  int Read(void* out, size_t size, Clock::time_point deadline) {
    if (int error = Need(size, deadline)) return error;
    std::memcpy(out, m_buffer + m_pos, size);
    m_pos += size;
    return 0;
  }

  // Passes over the next `size` bytes.
  int Skip(size_t size, Clock::time_point deadline) {
    while (size > 0) {
      size_t part = std::min(size, sizeof m_buffer);
      if (int error = Need(part, deadline)) return error;
      m_pos += part;
      size -= part;
    }
    return 0;
  }

  // Takes from the socket what was used and only looked at; the rest of
  // what arrived stays in the socket.
  int Finish() { return Take(m_pos); }

 private:
  // Takes the looked-at bytes up to `end` out of the socket (they are the
  // socket's first bytes, so they come at once).
  int Take(size_t end) {
    while (m_taken < end) {
      ssize_t n = recv(m_fd, m_scratch, std::min(end - m_taken, sizeof m_scratch), MSG_DONTWAIT);
      if (n > 0) {
        m_taken += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return n == 0 ? kEndOfStream : errno;
      }
    }
    return 0;
  }

  int Need(size_t size, Clock::time_point deadline) {
    while (m_have - m_pos < size) {
      // Everything looked at belongs to the field being read: take it, and
      // move the unused part to the front.
      if (int error = Take(m_have)) return error;
      std::memmove(m_buffer, m_buffer + m_pos, m_have - m_pos);
      m_have -= m_pos;
      m_pos = 0;
      m_taken = m_have;
      ssize_t n = recv(m_fd, m_buffer + m_have, sizeof m_buffer - m_have, MSG_PEEK | MSG_DONTWAIT);
      if (n > 0) {
        m_have += static_cast<size_t>(n);
      } else if (n == 0) {
        return kEndOfStream;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (int error = WaitFor(m_fd, POLLIN, deadline)) return error;
      } else if (errno != EINTR) {
        return errno;
      }
    }
    return 0;
  }

  int m_fd;
  size_t m_pos = 0;    // what the reader has used
  size_t m_taken = 0;  // what has been taken out of the socket
  size_t m_have = 0;   // what the window holds
  char m_buffer[64 * 1024];
  char m_scratch[16 * 1024];
};

// What the client keeps of a status text or entry: the bytes before the
// first NUL, at most the buffer size less its NUL, without cutting a
// double-byte character of code page 936 (lead bytes 0x81 to 0xFE) in half.
std::string KeepStatusText(const char* data, size_t size) {
  const void* nul = std::memchr(data, '\0', size);
  size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - data) : size;
  constexpr size_t kRoom = kStatusTextBuffer - 1;
  if (length > kRoom) {
    size_t cut = 0;
    while (cut < length) {
      auto b = static_cast<unsigned char>(data[cut]);
      size_t step = (b >= 0x81 && b <= 0xFE) ? 2 : 1;
      if (cut + step > kRoom) break;
      cut += step;
    }
    length = cut;
  }
  return std::string(data, length);
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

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
}

void CControlLink::AdoptConnectedSocket(int socket) {
  Close();
  m_socket = socket;
  m_connected = socket >= 0;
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
  m_exchangeDeadline = bounded ? DeadlineIn(m_limits.exchangeMs) : Clock::time_point::max();
}

// A field, or room to send one, is waited for at most the reply limit, and
// never past the end of the exchange.
CControlLink::Clock::time_point CControlLink::FieldDeadline() const {
  return std::min(DeadlineIn(m_limits.replyMs), m_exchangeDeadline);
}

bool CControlLink::SendAll(const void* data, size_t size) {
  int error = SendUntil(m_socket, data, size, FieldDeadline());
  SetError(error);
  return error == 0;
}

bool CControlLink::ReceiveAll(void* data, size_t size) {
  int error = ReceiveUntil(m_socket, data, size, FieldDeadline());
  SetError(error);
  return error == 0;
}

// Looks, without waiting and without taking anything, whether the server has
// closed the connection (or it has failed). Data the server sent unasked is
// left where it is.
bool CControlLink::PeerHasClosed() {
  for (;;) {
    char byte;
    ssize_t n = recv(m_socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return false;
    if (n == 0) {
      SetError(kEndOfStream);
      return true;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
    SetError(errno);
    return true;
  }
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
    return SendOutcome::ConnectionLost;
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
  if (PeerHasClosed() || !SendAll(packet, sizeof packet)) {
    Close();
    return SwitchOutcome::ConnectionLost;
  }
  // The server answers the arguments 0, 1 and 2 only. The argument byte
  // decides, not the index: no selection (-1) goes out as 0xFF and gets no
  // answer, so waiting for one would only run into the time limit.
  if (argument > 2) return SwitchOutcome::Done;
  unsigned char reply[2];
  if (!ReceiveAll(reply, sizeof reply)) {
    Close();
    return SwitchOutcome::ConnectionLost;
  }
  if (reply[0] == 'O' && reply[1] == 'K') return SwitchOutcome::Done;
  if (reply[0] == 'E' && reply[1] == '1') return SwitchOutcome::ScheduleEmpty;
  if (reply[0] == 'E' && reply[1] == '2') return SwitchOutcome::Failed;
  return SwitchOutcome::Other;
}

StatusOutcome CControlLink::QueryStatus(int entryCount, const StatusHandlers& handlers) {
  BeginExchange(true);
  if (!m_connected) return StatusOutcome::NotConnected;
  unsigned char query[3] = {kStatusQuery};
  wire::PutLe16(query + 1, static_cast<uint16_t>(entryCount & 0xFFFF));
  if (PeerHasClosed() || !SendAll(query, sizeof query)) {
    Close();
    return StatusOutcome::ConnectionLost;
  }

  auto lost = [this] {
    Close();
    return StatusOutcome::ConnectionLost;
  };
  auto bad = [this] {
    Close();
    return StatusOutcome::BadReply;
  };
  // The reply is read through a window over the socket: bounds as for a
  // field read on its own (the reply limit per field, the exchange's limit).
  auto window = std::make_unique<ReceiveWindow>(m_socket);
  auto readInt = [&](int32_t& value) {
    unsigned char bytes[4];
    if (int error = window->Read(bytes, sizeof bytes, FieldDeadline())) {
      SetError(error);
      return false;
    }
    value = wire::GetLe32Signed(bytes);
    return true;
  };
  // Reads a whole field of `length` bytes (0 < length <= kMaxStatusFieldLength)
  // into the 260-byte buffer; what does not fit is passed over, so the
  // stream stays in step.
  auto readText = [&](int32_t length, std::string& text) {
    Clock::time_point deadline = FieldDeadline();
    char buffer[kStatusTextBuffer];
    size_t total = static_cast<size_t>(length);
    size_t kept = total < sizeof buffer ? total : sizeof buffer;
    int error = window->Read(buffer, kept, deadline);
    if (error == 0) error = window->Skip(total - kept, deadline);
    if (error != 0) {
      SetError(error);
      return false;
    }
    text = KeepStatusText(buffer, kept);
    return true;
  };
  // The end of a whole reply: what was used leaves the socket.
  auto done = [&] {
    if (int error = window->Finish()) {
      SetError(error);
      return lost();
    }
    return StatusOutcome::Done;
  };

  int32_t current = 0;
  if (!readInt(current)) return lost();
  if (handlers.current) handlers.current(current);

  if (current == -1) {
    int32_t textLength = 0;
    if (!readInt(textLength)) return lost();
    if (textLength > kMaxStatusFieldLength) return bad();
    if (textLength > 0) {
      std::string text;
      if (!readText(textLength, text)) return lost();
      if (handlers.readyText) handlers.readyText(text);
    }
    return done();
  }

  int32_t count = 0;
  if (!readInt(count)) return lost();
  if (count > kMaxStatusEntries) return bad();
  if (count <= 0) return done();
  if (handlers.entriesBegin) handlers.entriesBegin(count);
  for (int32_t i = 0; i < count; ++i) {
    int32_t length = 0;
    if (!readInt(length)) return lost();
    if (length == 0) break;
    if (length < 0 || length > kMaxStatusFieldLength) return bad();
    std::string text;
    if (!readText(length, text)) return lost();
    if (handlers.entry) handlers.entry(text);
  }
  return done();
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
    return ReadTextOutcome::ConnectionLost;
  }
  return ReadTextOutcome::Sent;
}

UploadOutcome CControlLink::UploadFile(std::FILE* file, std::string_view name,
                                       const UploadHandlers& handlers) {
  std::unique_ptr<std::FILE, FileCloser> owned(file);
  // A big file on a slow line takes long: only each piece is bounded.
  BeginExchange(false);
  if (!m_connected) return UploadOutcome::NotConnected;
  struct stat info {};
  // Only a regular file has a length that its content keeps (a pipe or a
  // device says 0, or never ends): anything else is refused before a byte goes out.
  if (!file || fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    SetErrorText(0, "not a regular file");
    return UploadOutcome::ReadFailed;
  }
  const auto size = static_cast<uint64_t>(info.st_size);
  if (size > 0xFFFFFFFFu || name.size() >= 0xFFFFFFFFu) return UploadOutcome::TooLarge;

  auto lost = [this] {
    Close();
    return UploadOutcome::ConnectionLost;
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

  if (handlers.accepted) handlers.accepted(static_cast<uint32_t>(size));
  const std::string length = wire::Le32(static_cast<uint32_t>(size));
  if (!SendAll(length.data(), length.size())) return lost();

  // One piece at a time through one buffer. A file that gives fewer bytes
  // than it had when the length went out leaves the server waiting for the
  // rest: the link is closed.
  char piece[kUploadPiece];
  uint64_t sent = 0;
  while (size - sent > kUploadPiece) {
    if (std::fread(piece, 1, kUploadPiece, file) != kUploadPiece) {
      Close();
      return UploadOutcome::ReadFailed;
    }
    if (!SendAll(piece, kUploadPiece)) return lost();
    sent += kUploadPiece;
    if (handlers.progress) handlers.progress(sent, size);
  }
  const auto rest = static_cast<size_t>(size - sent);
  if (rest > 0) {
    if (std::fread(piece, 1, rest, file) != rest) {
      Close();
      return UploadOutcome::ReadFailed;
    }
    if (!SendAll(piece, rest)) return lost();
  }
  return UploadOutcome::Done;
}
