// A small writer of schedule files for the tests: the fields in file order,
// byte by byte, so a test can also write what no good file holds (a wrong
// length, a text without its NUL, a file cut short).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zxbtest {

// One item's fields. Texts are UTF-8, written in code page 936.
struct Item {
  int32_t extra1 = 0, extra2 = 0, extra3 = 0;
  std::string title, trackName, fileName, params;
  int32_t useDefaultParams = 0, extendedRun = 0, startSeconds = 0, trackSource = 0, playMode = 0,
          extra4 = 0;
};

class Bytes {
 public:
  Bytes& Signature();
  Bytes& Int(int32_t value);
  Bytes& Raw(std::string_view bytes);
  // A text field: length (NUL counted), the code page 936 bytes, NUL.
  Bytes& Text(std::string_view utf8);
  Bytes& Item(const zxbtest::Item& item);
  // A whole good file: signature, title, then the seven days' items.
  static Bytes File(std::string_view title, const std::vector<zxbtest::Item> (&days)[7]);

  const std::string& str() const { return m_bytes; }
  size_t size() const { return m_bytes.size(); }

 private:
  std::string m_bytes;
};

// The code page 936 bytes of a UTF-8 text.
std::string Ansi(std::string_view utf8);

// A temporary folder removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  // Writes `bytes` to the folder's file `name`; returns its path.
  std::string Write(const std::string& name, std::string_view bytes) const;

 private:
  std::string m_path;
};

// A FIFO no one writes to, at `path`: a reader that opens it and waits would
// hang. After `bound` a watchdog opens the write end and closes it, which
// frees such a reader with an empty file, and Rescued() turns true: the test
// fails instead of hanging the run.
class StalledFifo {
 public:
  explicit StalledFifo(std::string path, std::chrono::seconds bound = std::chrono::seconds(10));
  ~StalledFifo();
  StalledFifo(const StalledFifo&) = delete;
  StalledFifo& operator=(const StalledFifo&) = delete;
  const std::string& path() const { return m_path; }
  bool Rescued() const;

 private:
  std::string m_path;
  mutable std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_stop = false;
  bool m_rescued = false;
  std::thread m_watchdog;
};

}  // namespace zxbtest
