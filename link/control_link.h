// The client side of the control protocol: one TCP connection to the
// broadcast server, operated from a single thread, every operation blocking
// until its last byte is sent and its last reply field read. Each wait is
// bounded, and so is each operation as a whole (an upload piece by piece):
// see link_limits.h. Texts cross this class as bytes of code page
// 936; callers convert (platform/codepage).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "link/link_limits.h"
#include "link/name_lookup.h"
#include "link/receive_buffer.h"
#include "link/upload_file.h"
#include "link/wire.h"

enum class ConnectOutcome {
  Connected,         // greeting answered "OK"
  SocketFailed,      // no socket could be made
  ConnectionFailed,  // host not found, refused, unreachable, or timed out
  // The greeting was answered otherwise, or not at all: the server closed
  // (LastSystemError() 0) or did not answer in time (ETIMEDOUT).
  Refused,
};

// Every operation that talks to an open link tells a connection the server
// or the network ended (ConnectionLost) from one that stopped answering or
// taking bytes within the link's limits (TimedOut): the link closes either
// way, since a stream cut inside a message cannot be trusted to go on.

enum class SendOutcome {
  Sent,
  NotConnected,    // the link was closed; nothing went out
  BadArgument,     // the argument is no one-byte argument: nothing went out
  ConnectionLost,  // the send failed or the server had closed: link now closed
  TimedOut,        // no room to send within the limit: link now closed
};

enum class SwitchOutcome {
  Done,           // "OK", or index 3/4 sent (no reply read)
  ScheduleEmpty,  // "E1"
  Failed,         // "E2"
  Other,          // any other two bytes
  NotConnected,
  BadArgument,     // the index is no one-byte argument: nothing went out
  ConnectionLost,  // send failed or server closed: link now closed
  TimedOut,        // no reply (or no room to send) within the limit: link now closed
};

enum class StatusOutcome {
  Done,
  NotConnected,    // nothing was sent
  ConnectionLost,  // link now closed; what was handed out so far stays handed out
  BadReply,        // a length or count no server sends: link closed, stream not trusted
  TimedOut,        // the reply stopped coming within the limit: as ConnectionLost
};

enum class ReadTextOutcome {
  Sent,
  Empty,    // empty text: nothing sent
  TooLong,  // text plus its NUL over 65,535 bytes: nothing sent
  NotConnected,
  ConnectionLost,
  TimedOut,  // no room to send within the limit: link now closed
};

enum class UploadOutcome {
  Done,        // 'K' and the whole content sent
  Refused,     // 'E': the server could not create the file
  OtherReply,  // any other byte
  TooLarge,    // 4 GiB or more: nothing sent
  ReadFailed,  // the file could not be read to its end: link closed (stream cut short)
  Abandoned,   // keepGoing said no during the content: link closed without "QQQ"
  NotConnected,
  ConnectionLost,
  TimedOut,  // no reply, or the server took no content, within the limit: link closed
};

// What the outcomes of every operation on an open link share, beside the
// cases of their own: the link was closed already and nothing went out
// (NotConnected), the server or the network ended it (ConnectionLost), the
// server stopped answering or taking bytes within the limits (TimedOut), or
// it sent what no server sends (BadReply). After any of them but
// NotConnected the link is closed. None: the operation's own outcome tells.
enum class LinkFault { None, NotConnected, ConnectionLost, TimedOut, BadReply };

LinkFault FaultOf(SendOutcome outcome);
LinkFault FaultOf(SwitchOutcome outcome);
LinkFault FaultOf(StatusOutcome outcome);
LinkFault FaultOf(ReadTextOutcome outcome);
LinkFault FaultOf(UploadOutcome outcome);

// Receives the parts of a StatusReply as they are read. Texts are views
// into the link's input buffer, valid during the call only.
struct StatusHandlers {
  std::function<void(int32_t current)> current;
  // current == -1 and textLength > 0: the item the server holds ready
  // (NUL and anything after it removed, cut to the 260-byte buffer).
  std::function<void(std::string_view text)> readyText;
  // current != -1 and entryCount > 0, before the first entry is read.
  std::function<void(int32_t entryCount)> entriesBegin;
  // the next entries of the song list, in the order read, a run at a time
  // (each cut like readyText). A run is handed out before anything else
  // happens, so a reply cut short has handed out every entry read.
  std::function<void(std::span<const std::string_view> entries)> entries;
};

struct UploadHandlers {
  // 'K' received; the content is about to be sent.
  std::function<void(uint32_t fileLength)> accepted;
  // after each full 1000-byte piece sent while more than 1000 bytes remained.
  std::function<void(uint64_t bytesSent, uint64_t total)> progress;
  // Asked before each piece of the content and, while a piece waits for
  // room to send, every kUploadTickMs: false abandons the upload. The
  // connection is then closed as it stands (the server sees it lost, as for
  // a pulled cable: a "QQQ" now would be taken for content).
  std::function<bool()> keepGoing;
};

// Fills `buffer` with the next `size` bytes of an upload's content; false
// when they cannot be had (the upload then ends with ReadFailed).
using UploadSource = std::function<bool(char* buffer, size_t size)>;

// A one-byte command argument: 0..255 go out as they are, -1 (no entry
// selected) as 0xFF; any other value has no byte and is refused.
std::optional<uint8_t> CommandArgument(int value);

class CControlLink {
 public:
  CControlLink();
  ~CControlLink();  // closes the socket (without "QQQ")
  CControlLink(const CControlLink&) = delete;
  CControlLink& operator=(const CControlLink&) = delete;

  // Leaves an open link first (no outcome for that), then connects and greets.
  // The port becomes the link's port.
  ConnectOutcome Connect(const std::string& address, int port);
  // Sends "QQQ" and closes, when open; true when it was open.
  bool Leave();

  // The argument follows CommandArgument; one it refuses sends nothing.
  SendOutcome SendCommand(uint8_t code, int argument);
  SwitchOutcome SwitchSchedule(int index);
  StatusOutcome QueryStatus(int entryCount, const StatusHandlers& handlers);
  ReadTextOutcome ReadText(std::string_view text);
  // Runs the upload for a file OpenUploadFile opened (upload_file.h); the
  // link closes it in every case.
  UploadOutcome UploadFile(UploadFilePtr file, std::string_view name,
                           const UploadHandlers& handlers = {});
  // The same sequence for content of a known length that is not a file (a
  // body arriving over a network): `source` is asked for one piece at a
  // time, so the content is never held whole. A source that fails after the
  // length went out leaves the server waiting for the rest: the link closes.
  UploadOutcome UploadFrom(uint64_t size, std::string_view name, const UploadSource& source,
                           const UploadHandlers& handlers = {});

  bool IsConnected() const { return m_connected; }
  // Whether an open link may carry another exchange: the server has not
  // closed it or failed it since the last one (looked at without waiting).
  // A link found closed is closed on this side too.
  bool StillOpen();
  // The server port: 1580 unless the settings give another.
  int Port() const { return m_port; }
  void SetPort(int port) { m_port = port; }

  const LinkLimits& Limits() const { return m_limits; }
  void SetLimits(const LinkLimits& limits) { m_limits = limits; }
  // No operation waits past `deadline`, whatever its own limits say (an
  // upload included): a caller's bound on a whole run of operations, such as
  // connect, command and leave together. Reaching it ends the operation as
  // a timeout. time_point::max() (the default) sets none.
  void SetDeadline(std::chrono::steady_clock::time_point deadline) { m_deadline = deadline; }
  // Puts a resolver in place of the system's name lookup (tests); an empty
  // one gives the system's back.
  void SetResolver(Resolver resolver) { m_resolver = std::move(resolver); }

  // Why the last operation failed, as the system gave it: the errno of a
  // failed connect, send or receive (ETIMEDOUT when a limit ran out), 0 when
  // the system gave no reason (the server closed, refused the greeting, or
  // the operation did not fail). LastErrorText() says it in words (also for
  // a name that could not be looked up); empty when there is nothing to say.
  int LastSystemError() const { return m_lastError; }
  const std::string& LastErrorText() const { return m_lastErrorText; }

  // Takes `socket`, a stream already connected and greeted, as the open link
  // (tests and fuzzing feed the link through a socket pair). An open link is
  // closed first, without "QQQ".
  void AdoptConnectedSocket(int socket);
  // Takes the open link of `other` (its socket and what it has read and not
  // yet used) as this link's, leaving `other` closed; an open link here is
  // closed first, without "QQQ". A connect run on a link of its own, which
  // its caller may walk away from while it waits, becomes the caller's link
  // this way when it succeeds.
  void AdoptLink(CControlLink& other);

 private:
  using Clock = std::chrono::steady_clock;

  void Close();
  // Starts an operation: no error yet, and its overall limit from now on
  // (`bounded`), or none (an upload, whose pieces are bounded one by one).
  void BeginExchange(bool bounded);
  Clock::time_point FieldDeadline() const;
  void ClearError();
  void SetError(int error);
  void SetErrorText(int error, std::string text);
  // `more`: more bytes follow at once (the system may hold these back to
  // gather them with the next).
  bool SendAll(const void* data, size_t size, bool more = false);
  // SendAll for an upload's content: `keepGoing` is asked while it waits.
  // False when it did not all go out; `abandoned` tells whether keepGoing
  // said no.
  bool SendContent(const void* data, size_t size, bool more, const std::function<bool()>& keepGoing,
                   bool& abandoned);
  // Reads the next `size` bytes (a short reply field) from the input.
  bool ReceiveAll(void* data, size_t size);
  // Whether the server has closed the connection (or it has failed), seen
  // without waiting; what it sent unasked stays in the input.
  bool PeerHasClosed();
  // After a failed send or receive: whether a limit ran out (the outcome is
  // then TimedOut rather than ConnectionLost).
  bool TimedOut() const;

  bool m_connected = false;
  int m_socket = -1;
  int m_port = kDefaultPort;
  LinkLimits m_limits;
  Resolver m_resolver;
  Clock::time_point m_deadline = Clock::time_point::max();
  Clock::time_point m_exchangeDeadline = Clock::time_point::max();
  // Every reply is read from here; bytes past the reply being read stay for
  // the next one.
  link_detail::ReceiveBuffer m_input;
  int m_lastError = 0;
  std::string m_lastErrorText;
};
