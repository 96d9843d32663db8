// A scripted server on 127.0.0.1 for the dialog tests: it reads the
// protocol's messages, records every byte it receives, and answers as the
// test scripts it (also with replies no real server sends).
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Little-endian 32-bit field.
std::string Le32(int64_t value);
// Status replies.
std::string ReadyReply(const std::string& text);  // current -1, text with its NUL ("" : length 0)
std::string EntriesReply(int32_t current, const std::vector<std::string>& entries);
// Printable form of bytes for comparisons: printable ASCII kept, others \xNN.
QString Escape(const std::string& bytes);
// A log (" | "-joined) with its messages sorted: for messages that came on
// different connections, whose order at the peer no client can fix.
QString SortedLog(const QString& log);

class RawPeer {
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
  };

  RawPeer();
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  int port() const { return m_port; }
  void SetScript(const Script& script);

  // Every message received, in order over all connections: the message's
  // bytes (an upload is two: the header with the name, then the length with
  // the content).
  std::vector<std::string> Messages() const;
  // Messages() in printable form joined by " | ".
  QString Log() const;
  size_t MessageCount() const;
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
};
