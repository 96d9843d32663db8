/*
 * Each connection is a conversation prepared in advance: the builder calls only queue steps, and a
 * thread started by the constructor accepts clients and carries the steps out. Clients are served
 * strictly one after another, so a second one waits in the listen queue until the first has ended.
 * The test's thread and the serving thread share the received bytes, the done flags, the accepted
 * count and the stop flag, all under m_mutex. The scripts are read without it, as they don't
 * change once the thread runs.
 */
#include "tests/support/scripted_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "tests/support/wire_send.h"

ScriptedPeer::Script& ScriptedPeer::Script::Read(size_t count) {
  m_steps.push_back({Kind::Read, count, {}, 0, {}});
  return *this;
}
ScriptedPeer::Script& ScriptedPeer::Script::Send(std::string bytes) {
  m_steps.push_back({Kind::Send, 0, std::move(bytes), 0, {}});
  return *this;
}
ScriptedPeer::Script& ScriptedPeer::Script::Drip(std::string bytes, int msPerByte) {
  m_steps.push_back({Kind::Drip, 0, std::move(bytes), msPerByte, {}});
  return *this;
}
ScriptedPeer::Script& ScriptedPeer::Script::Pause(int ms) {
  m_steps.push_back({Kind::Pause, 0, {}, ms, {}});
  return *this;
}
ScriptedPeer::Script& ScriptedPeer::Script::Hangup() {
  m_steps.push_back({Kind::Hangup, 0, {}, 0, {}});
  return *this;
}
ScriptedPeer::Script& ScriptedPeer::Script::Reset() {
  m_steps.push_back({Kind::Reset, 0, {}, 0, {}});
  return *this;
}
// The action runs on the serving thread, so whatever it captures by reference must live until the
// peer is destroyed.
ScriptedPeer::Script& ScriptedPeer::Script::Run(std::function<void()> action) {
  m_steps.push_back({Kind::Run, 0, {}, 0, std::move(action)});
  return *this;
}

ScriptedPeer::Script& ScriptedPeer::Script::Then(const Script& more) {
  m_steps.insert(m_steps.end(), more.m_steps.begin(), more.m_steps.end());
  return *this;
}

// Sized from m_scripts, since `scripts` has been moved from; this needs m_scripts declared before
// the other two.
ScriptedPeer::ScriptedPeer(std::vector<Script> scripts, int receiveBuffer)
    : m_scripts(std::move(scripts)), m_received(m_scripts.size()), m_done(m_scripts.size(), false) {
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listener < 0) throw std::runtime_error("socket");
  if (receiveBuffer > 0) {
    // Set before listen(), so that accepted sockets inherit it and the handshake already offers
    // the small window.
    setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(m_listener, 8) != 0 ||
      getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(m_listener);
    throw std::runtime_error("listen");
  }
  m_port = ntohs(address.sin_port);
  // Started last: a throw above leaves no thread to join, and Serve finds the listener ready.
  m_thread = std::thread([this] { Serve(); });
}

ScriptedPeer::~ScriptedPeer() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  // The flag is looked at only between scripts' steps' outer waits, so a running script plays to
  // its end first. The listener stays open until then because Serve polls it.
  m_thread.join();
  close(m_listener);
}

size_t ScriptedPeer::Accepted() {
  std::lock_guard lock(m_mutex);
  return m_accepted;
}

// An index beyond the scripts waits out the whole timeout, then gives false.
bool ScriptedPeer::WaitDone(size_t index, int timeoutMs) {
  std::unique_lock lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return index < m_done.size() && m_done[index]; });
}

std::string ScriptedPeer::Received(size_t index) {
  // On a timeout the bytes so far are returned.
  WaitDone(index);
  std::lock_guard lock(m_mutex);
  return index < m_received.size() ? m_received[index] : std::string();
}

void ScriptedPeer::Record(size_t index, const char* data, size_t size) {
  std::lock_guard lock(m_mutex);
  m_received[index].append(data, size);
}

void ScriptedPeer::Serve() {
  auto stopping = [this] {
    std::lock_guard lock(m_mutex);
    return m_stop;
  };
  for (size_t index = 0; index < m_scripts.size(); ++index) {
    int fd = -1;
    while (fd < 0 && !stopping()) {
      pollfd p{m_listener, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    // Reached only when stopping; the remaining connections are never marked done.
    if (fd < 0) return;
    {
      std::lock_guard lock(m_mutex);
      ++m_accepted;
    }
    // After false the descriptor is already closed; closing it again could hit a reused number.
    if (RunScript(fd, index)) {
      // Read whatever else comes, answering nothing, until the client closes.
      char buffer[65536];
      while (!stopping()) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        Record(index, buffer, static_cast<size_t>(n));
      }
      close(fd);
    }
    {
      std::lock_guard lock(m_mutex);
      m_done[index] = true;
    }
    m_changed.notify_all();
  }
}

// Plays the script; false when it closed the connection itself.
bool ScriptedPeer::RunScript(int fd, size_t index) {
  for (const Script::Step& step : m_scripts[index].m_steps) {
    switch (step.kind) {
      case Script::Kind::Read: {
        size_t left = step.count;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        char buffer[65536];
        while (left > 0 && std::chrono::steady_clock::now() < deadline) {
          pollfd p{fd, POLLIN, 0};
          if (poll(&p, 1, 50) <= 0) continue;
          // Never takes more than the step asks: of 7 bytes arriving at once, Read(4) leaves 3 for
          // the next step. After a timeout or a close the script simply goes on.
          ssize_t n = recv(fd, buffer, left < sizeof buffer ? left : sizeof buffer, 0);
          if (n <= 0) break;
          Record(index, buffer, static_cast<size_t>(n));
          left -= static_cast<size_t>(n);
        }
        break;
      }
      case Script::Kind::Send:
        wire::SendAll(fd, step.bytes);
        break;
      case Script::Kind::Drip:
        for (char c : step.bytes) {
          if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
          // Also sleeps after the last byte: 3 bytes at 100 ms take about 300 ms.
          std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
        }
        break;
      case Script::Kind::Pause:
        std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
        break;
      case Script::Kind::Hangup:
        close(fd);
        return false;
      case Script::Kind::Reset: {
        // Lingering for zero seconds makes close() drop unsent data and send RST.
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close(fd);
        return false;
      }
      case Script::Kind::Run:
        step.action();
        break;
    }
  }
  return true;
}
