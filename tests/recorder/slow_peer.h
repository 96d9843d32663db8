// A server on 127.0.0.1 that answers the dialog slowly: it reads an upload's
// content at a set rate and holds each status reply for a set time. One
// connection at a time; greeting, status query, upload and leave.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

class SlowPeer {
 public:
  SlowPeer();
  ~SlowPeer();
  SlowPeer(const SlowPeer&) = delete;
  SlowPeer& operator=(const SlowPeer&) = delete;

  int port() const { return m_port; }
  void SetUploadRate(uint64_t bytesPerSecond) { m_uploadRate = bytesPerSecond; }
  void SetStatusDelay(int ms) { m_statusDelayMs = ms; }
  uint64_t UploadedBytes() const { return m_uploaded; }
  int StatusQueries() const { return m_statusQueries; }

 private:
  void Serve();
  bool ReadExact(int fd, char* out, size_t n);
  bool Pause(int ms);  // false when the peer is going

  int m_listenFd = -1;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<uint64_t> m_uploadRate{0};  // 0: as fast as it comes
  std::atomic<int> m_statusDelayMs{0};
  std::atomic<uint64_t> m_uploaded{0};
  std::atomic<int> m_statusQueries{0};
  std::thread m_thread;
};
