// The client side of the control protocol: one TCP connection to the
// broadcast server, operated from a single thread, every operation blocking
// until its last byte is sent and its last reply field read (each wait is
// bounded, see link_limits.h). Texts cross this class as bytes of code page
// 936; callers convert (platform/codepage).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "link/link_limits.h"
#include "link/messages.h"

enum class ConnectOutcome {
  Connected,         // greeting answered "OK"
  SocketFailed,      // no socket could be made
  ConnectionFailed,  // host not found, refused, unreachable, or timed out
  Refused,           // the greeting was answered otherwise (or not at all)
};

enum class SendOutcome {
  Sent,
  NotConnected,    // the link was closed; nothing went out
  ConnectionLost,  // the send failed or the server had closed: link now closed
};

enum class SwitchOutcome {
  Done,           // "OK", or index 3/4 sent (no reply read)
  ScheduleEmpty,  // "E1"
  Failed,         // "E2"
  Other,          // any other two bytes
  NotConnected,
  ConnectionLost,  // send failed, server closed, or no reply in time: link now closed
};

enum class StatusOutcome {
  Done,
  NotConnected,    // nothing was sent
  ConnectionLost,  // link now closed; what was handed out so far stays handed out
  BadReply,        // a length or count no server sends: link closed, stream not trusted
};

enum class ReadTextOutcome {
  Sent,
  Empty,    // empty text: nothing sent
  TooLong,  // text plus its NUL over 65,535 bytes: nothing sent
  NotConnected,
  ConnectionLost,
};

enum class UploadOutcome {
  Done,        // 'K' and the whole content sent
  Refused,     // 'E': the server could not create the file
  OtherReply,  // any other byte
  TooLarge,    // 4 GiB or more: nothing sent
  ReadFailed,  // the file could not be read to its end: link closed (stream cut short)
  NotConnected,
  ConnectionLost,
};

// Receives the parts of a StatusReply as they are read.
struct StatusHandlers {
  std::function<void(int32_t current)> current;
  // current == -1 and textLength > 0: the item the server holds ready
  // (NUL and anything after it removed, cut to the 260-byte buffer).
  std::function<void(const std::string& text)> readyText;
  // current != -1 and entryCount > 0, before the first entry is read.
  std::function<void(int32_t entryCount)> entriesBegin;
  // one entry of the song list (cut like readyText).
  std::function<void(const std::string& entry)> entry;
};

struct UploadHandlers {
  // 'K' received; the content is about to be sent.
  std::function<void(uint32_t fileLength)> accepted;
  // after each full 1000-byte piece sent while more than 1000 bytes remained.
  std::function<void(uint64_t bytesSent, uint64_t total)> progress;
};

class CControlLink {
 public:
  CControlLink();
  ~CControlLink();  // closes the socket (without "QQQ")
  CControlLink(const CControlLink&) = delete;
  CControlLink& operator=(const CControlLink&) = delete;

  // Leaves an open link first (no outcome for that), then connects and greets.
  ConnectOutcome Connect(const std::string& address, int port);
  // Sends "QQQ" and closes, when open; true when it was open.
  bool Leave();

  SendOutcome SendCommand(uint8_t code, int argument);  // argument's low byte goes out
  SwitchOutcome SwitchSchedule(int index);
  StatusOutcome QueryStatus(int entryCount, const StatusHandlers& handlers);
  ReadTextOutcome ReadText(std::string_view text);
  // Runs the upload for an open file; the link closes `file` in every case.
  UploadOutcome UploadFile(std::FILE* file, std::string_view name,
                           const UploadHandlers& handlers = {});

  bool IsConnected() const { return m_connected; }

  // The three fields both dialogs hold.
  bool m_connected = false;
  int m_socket = -1;
  int m_port = kDefaultPort;

  // Limits are in link_limits.h; tests may shorten them on one link.
  int m_connectTimeoutMs = kConnectTimeoutMs;
  int m_replyTimeoutMs = kReplyTimeoutMs;

 private:
  void Close();
  bool SendAll(const void* data, size_t size);
  bool ReceiveAll(void* data, size_t size);
  bool PeerHasClosed();
};
