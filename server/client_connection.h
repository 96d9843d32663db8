// One remote's connection on the main loop: non-blocking reads into a
// bounded buffer, messages taken out whole (message_parser) and carried out
// at once, so the commands of all remotes run one at a time in the order
// their last byte arrived; replies go out as the client takes them.
//
// Bounds: a message (or a piece of upload content, or a reply the client
// does not take) that stalls longer than the stall limit closes the
// connection; so does a malformed message. A client idle between whole
// messages is never timed out once it has spoken.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/bell_service.h"

namespace cuebell {

class CClientConnection {
 public:
  struct Limits {
    int firstByteMs;
    int stallMs;
  };
  // Takes the socket. `closed` is called once, from the main loop, when the
  // connection has ended (the owner then destroys it from an idle call).
  CClientConnection(int id, int fd, std::string peer, BellService& service, Limits limits,
                    std::function<void(CClientConnection&)> closed);
  ~CClientConnection();
  CClientConnection(const CClientConnection&) = delete;
  CClientConnection& operator=(const CClientConnection&) = delete;

  int Id() const { return m_id; }
  const std::string& Address() const { return m_address; }
  bool Spoke() const { return m_spoke; }
  bool Open() const { return m_fd >= 0; }
  // Closes the connection with a reason for the log (no callback to the
  // owner's `closed` is skipped: it still comes).
  void Close(const std::string& reason);

 private:
  enum class State { Messages, UploadLength, UploadContent };

  static gboolean OnIo(gint fd, GIOCondition condition, gpointer self);
  static gboolean OnTimer(gpointer self);
  void Receive();
  void Flush();
  void HandleInput();
  bool HandleMessage();
  bool HandleUploadBytes();
  void Reply(std::string_view bytes);
  // The bytes received and not yet taken.
  std::string_view In() const { return std::string_view(m_in).substr(m_inStart); }
  void Consume(size_t n);
  void UpdateWatch();
  void SetDeadline(int ms);  // 0: none
  void Log(const std::string& line) const;

  int m_id;
  int m_fd;
  std::string m_peer;
  std::string m_address;  // the peer without its port
  BellService& m_service;
  Limits m_limits;
  std::function<void(CClientConnection&)> m_closed;

  std::string m_in;
  size_t m_inStart = 0;  // m_in before this has been taken
  std::string m_out;
  bool m_spoke = false;
  bool m_peerDone = false;  // the client closed its side
  State m_state = State::Messages;

  // The upload being received.
  std::unique_ptr<UploadTarget> m_upload;
  std::string m_uploadLine;
  uint32_t m_uploadLength = 0;
  uint64_t m_uploadReceived = 0;

  guint m_watch = 0;
  GIOCondition m_watchCondition = GIOCondition(0);
  guint m_timer = 0;
  gint64 m_deadline = 0;  // monotonic microseconds; 0: none
  gint64 m_timerDue = 0;  // when the armed timer fires
  std::string m_deadlineWhat;
};

}  // namespace cuebell
