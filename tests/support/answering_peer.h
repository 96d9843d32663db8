// AnsweringPeer, the dialog tests' stand-in server on 127.0.0.1: where
// ScriptedPeer plays fixed steps per connection, this one reads the
// protocol's messages on any number of connections, records every one, and
// answers each by its type as the test scripts it (also with replies no
// real server sends, slowly, or not at all).
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/protocol_bytes.h"

// The message bytes of tests/support/protocol_bytes.h.
std::string Le32(int64_t value);  // a 32-bit field of a value that may be negative
using cue_test::EntriesReply;
using cue_test::ReadyReply;

// Printable form of bytes for comparisons: printable ASCII kept, others \xNN.
QString Escape(const std::string& bytes);
// A log (" | "-joined) with its messages sorted: for messages that came on
// different connections, whose order at the peer no client can fix.
QString SortedLog(const QString& log);
// The log Log() gives for these messages, each in its printable form.
QString LogOf(std::initializer_list<const char*> messages);

class AnsweringPeer {
 public:
  struct Reply {
    std::string bytes;
    bool closeAfter = false;  // close the connection after sending them
  };
  struct Script {
    std::string greetingReply = "OK";  // empty: the connection is closed instead
    std::string switchReply = "OK";
    // One reply per status query, in order; when none is left, `statusReply`.
    std::deque<Reply> statusReplies;
    Reply statusReply{ReadyReply("")};
    char uploadReply = 'K';
    // Close the connection once this many content bytes of an upload came (-1: never).
    int64_t closeAfterContentBytes = -1;
    // A silent peer records what it receives and never answers.
    bool silent = false;
    // A slow peer: every reply waits this long before it goes out; with
    // replyPieceBytes > 0 it goes out in pieces of that many bytes, each
    // after the wait.
    int replyDelayMs = 0;
    size_t replyPieceBytes = 0;
    // Reads an upload's content at this many bytes a second (0: as it comes).
    uint64_t uploadBytesPerSecond = 0;
  };

  AnsweringPeer();
  ~AnsweringPeer();
  AnsweringPeer(const AnsweringPeer&) = delete;
  AnsweringPeer& operator=(const AnsweringPeer&) = delete;

  int port() const { return m_port; }
  void SetScript(const Script& script);

  // Every message received, in order over all connections: the message's
  // bytes (an upload is two: the header with the name, then the length with
  // the content).
  std::vector<std::string> Messages() const;
  // Messages() in printable form joined by " | ".
  QString Log() const;
  size_t MessageCount() const;
  // Messages of one kind (their first byte: 'G' for status queries, ...).
  size_t MessageCount(char kind) const;
  // Content bytes of uploads received so far, counted as they come.
  uint64_t UploadedBytes() const { return m_uploaded; }
  int Connections() const;
  int ClosedConnections() const;  // by the client or by the script
  // Waits (without running the GUI) for the count of messages to reach n.
  bool WaitForMessages(size_t n, int timeoutMs = 5000) const;
  bool WaitForClosed(int n, int timeoutMs = 5000) const;
  void Clear();
  // Closes every connection from the server's side.
  void CloseAll();

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool ReadExact(int fd, std::string& out, size_t n);
  bool ReadContent(int fd, std::string& out, size_t n, uint64_t bytesPerSecond);
  bool Send(int fd, const std::string& bytes);
  // A reply as the script says: silent, slow or at once.
  bool Answer(int fd, const Script& script, const std::string& bytes);
  bool Pause(int ms) const;  // false when the peer is stopping
  void Record(std::string message);
  Script CurrentScript();
  Reply NextStatusReply();

  int m_listenFd = -1;
  int m_port = 0;
  int m_wake[2] = {-1, -1};
  std::atomic<bool> m_stopping{false};
  std::thread m_acceptThread;
  std::vector<std::thread> m_clients;
  std::vector<int> m_clientFds;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  Script m_script;
  std::vector<std::string> m_messages;
  int m_connections = 0;
  int m_closed = 0;
  std::atomic<uint64_t> m_uploaded{0};
};
