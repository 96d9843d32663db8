// Test support (library cue_test_peer, tests/support):
//   scripted_peer.h   ScriptedPeer, the tests' stand-in server on 127.0.0.1
//                     (port picked by the system) that plays a script of
//                     steps against each connection: read so many bytes,
//                     send bytes, drip them, pause, hang up, reset. It
//                     records every byte it receives, so a test compares
//                     what went out byte for byte, and it misbehaves on
//                     purpose as a script says (silent, slow, cut short).
//   answering_peer.h  AnsweringPeer, the dialog tests' server: it answers each
//                     message by its type, on any number of connections.
//   protocol_bytes.h  the messages' bytes as tests write and expect them
//                     (fields, commands, status replies, upload heads).
//   raw_client.h      RawClient, a plain client for talking to a server
//                     (bellsim) byte by byte.
// Every wait in them is bounded, so a failing test ends instead of hanging.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/protocol_bytes.h"

class ScriptedPeer {
 public:
  class Script {
   public:
    // Waits for `count` bytes from the client (at most a few seconds).
    Script& Read(size_t count);
    Script& Send(std::string bytes);
    // Sends one byte at a time with `msPerByte` between bytes.
    Script& Drip(std::string bytes, int msPerByte);
    Script& Pause(int ms);
    Script& Hangup();  // orderly close (FIN)
    Script& Reset();   // abortive close (RST)
    Script& Run(std::function<void()> action);
    // Appends the steps of `more`.
    Script& Then(const Script& more);

   private:
    friend class ScriptedPeer;
    enum class Kind { Read, Send, Drip, Pause, Hangup, Reset, Run };
    struct Step {
      Kind kind;
      size_t count = 0;
      std::string bytes;
      int ms = 0;
      std::function<void()> action;
    };
    std::vector<Step> m_steps;
  };

  // One script per connection, in the order the connections come. After its
  // script (unless it hung up) a connection is read to its end, silently.
  // `receiveBuffer` > 0 shrinks the peer's receive buffer.
  explicit ScriptedPeer(std::vector<Script> scripts, int receiveBuffer = 0);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int Port() const { return m_port; }
  // Waits (a few seconds at most) for connection `index` to end, then
  // returns every byte received on it.
  std::string Received(size_t index = 0);
  // Waits until connection `index` has ended; false if it has not in time.
  bool WaitDone(size_t index = 0, int timeoutMs = 5000);
  size_t Accepted();

 private:
  void Serve();
  bool RunScript(int fd, size_t index);
  void Record(size_t index, const char* data, size_t size);

  std::vector<Script> m_scripts;
  int m_listener = -1;
  int m_port = 0;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::string> m_received;
  std::vector<bool> m_done;
  size_t m_accepted = 0;
  bool m_stop = false;
  std::thread m_thread;
};
