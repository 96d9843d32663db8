/*
 * Builds schedule files in memory and gives tests places on disk to read them from. Int and Raw
 * append to one string and the other writers go through them, so the order of calls is the order
 * in the file. TempDir owns the folder that such files are written to. StalledFifo runs a watchdog
 * thread that shares its stop and rescue flags with the test under one mutex.
 */
#include "tests/schedule/zxb_fixture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/codepage/codepage.h"

namespace zxbtest {

// Throws instead of substituting characters, so a fixture cannot silently hold other text than the
// test wrote.
std::string Ansi(std::string_view utf8) {
  auto ansi = codepage::Utf8ToAnsi(utf8);
  if (!ansi) throw std::invalid_argument("text outside code page 936");
  return *ansi;
}

// The explicit length keeps the NUL; a view made from the bare literal would end after three
// bytes.
Bytes& Bytes::Signature() { return Raw(std::string_view("ZXB\0", 4)); }

Bytes& Bytes::Int(int32_t value) {
  auto v = static_cast<uint32_t>(value);
  // Low byte first whatever the host's order: 1 becomes 01 00 00 00. The unsigned copy makes -1
  // come out as four FF bytes.
  for (int i = 0; i < 4; ++i) m_bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
  return *this;
}

Bytes& Bytes::Raw(std::string_view bytes) {
  m_bytes.append(bytes);
  return *this;
}

Bytes& Bytes::Text(std::string_view utf8) {
  std::string ansi = Ansi(utf8);
  Int(static_cast<int32_t>(ansi.size() + 1));
  Raw(ansi);
  return Raw(std::string_view("\0", 1));
}

// With four empty texts an item takes 56 bytes: nine numbers of 4 and four texts of 5 (length 1
// and the NUL).
Bytes& Bytes::Item(const zxbtest::Item& item) {
  Int(item.extra1).Int(item.extra2).Int(item.extra3);
  Text(item.title).Text(item.trackName).Text(item.fileName).Text(item.params);
  Int(item.useDefaultParams).Int(item.extendedRun).Int(item.startSeconds);
  return Int(item.trackSource).Int(item.playMode).Int(item.extra4);
}

Bytes Bytes::File(std::string_view title, const std::vector<zxbtest::Item> (&days)[7]) {
  Bytes b;
  b.Signature().Text(title);
  for (const auto& day : days) {
    b.Int(static_cast<int32_t>(day.size()));
    for (const auto& item : day) b.Item(item);
  }
  return b;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zxbtest.XXXXXX").string();
  // mkdtemp replaces the X's in place, so the path is only valid to store after this call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  m_path = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::Write(const std::string& name, std::string_view bytes) const {
  std::string path = m_path + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

StalledFifo::StalledFifo(std::string path, std::chrono::seconds bound) : m_path(std::move(path)) {
  if (::mkfifo(m_path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + m_path);
  m_watchdog = std::thread([this, bound] {
    std::unique_lock lock(m_mutex);
    // True means the destructor set m_stop within the bound, so no rescue is recorded.
    if (m_done.wait_for(lock, bound, [this] { return m_stop; })) return;
    m_rescued = true;
    // Keep freeing readers until the test ends: each open of the write end
    // ends one blocked open of the read end.
    while (!m_done.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_stop; })) {
      // With O_NONBLOCK this open fails at once when no reader is there, so the watchdog cannot
      // hang on the FIFO itself.
      int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  });
}

StalledFifo::~StalledFifo() {
  {
    // Setting the flag under the mutex keeps the wake-up from falling between the watchdog's check
    // and its wait. The join must follow before the members it uses are destroyed.
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_done.notify_all();
  m_watchdog.join();
}

bool StalledFifo::Rescued() const {
  std::lock_guard lock(m_mutex);
  return m_rescued;
}

}  // namespace zxbtest
