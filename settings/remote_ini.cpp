#include "settings/remote_ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

namespace remote_ini {

bool ReadLine(std::FILE* file, std::string& line) {
  line.clear();
  // Text mode: a carriage return right before a line feed is not part of the line.
  while (line.size() < kLineBuffer - 1) {
    int c = std::getc(file);
    if (c == EOF) break;
    if (c == '\r') {
      int next = std::getc(file);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, file);
      }
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (line.empty()) return false;
  // The line is a C string to its readers: a NUL byte ends it.
  if (size_t nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
  return true;
}

std::optional<size_t> MatchKey(std::string_view key, std::string& line) {
  if (key.empty() || line.compare(0, key.size(), key) != 0) return std::nullopt;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // The byte after the key is the separator, whatever it is.
  return std::min(key.size() + 1, line.size());
}

int AtoI(std::string_view text) {
  size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool ApplyCommonKey(std::string& line, CommonSettings& settings) {
  if (auto at = MatchKey(kPort, line)) {
    int port = AtoI(std::string_view(line).substr(*at));
    if (port > 0) settings.port = port;
  } else if (auto at = MatchKey(kServerAddress, line)) {
    std::string value = line.substr(*at);
    settings.serverAddresses.push_back(value);
    if (settings.serverAddress.empty()) settings.serverAddress = value;
  } else if (auto at = MatchKey(kCommonTrack, line)) {
    settings.commonTracks.push_back(line.substr(*at));
  } else if (auto at = MatchKey(kListTrack, line)) {
    settings.listTracks.push_back(line.substr(*at));
  } else if (auto at = MatchKey(kAutoReconnect, line)) {
    if (std::string_view(line).substr(*at) == kOn) settings.autoReconnect = true;
  } else {
    return false;
  }
  return true;
}

CommonSettings BuiltInCommonSettings() {
  CommonSettings s;
  s.serverAddresses = {"127.0.0.1"};
  s.serverAddress = "127.0.0.1";
  for (int i = 1; i <= 5; ++i) {
    s.commonTracks.push_back(std::string(kCommonTrack) + std::to_string(i));
    s.listTracks.push_back(std::string(kListTrack) + std::to_string(i));
  }
  return s;
}

namespace {

// The first kMaxFileBytes of `path` when it is a regular file; nullopt when
// it is missing, unreadable or anything but a regular file. O_NONBLOCK keeps
// open() from waiting for a FIFO's writer or a device.
std::optional<std::string> ReadSettingsFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { close(*f); });
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes(static_cast<size_t>(std::min<off_t>(info.st_size, kMaxFileBytes)), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a file that shrank, or a read error: what came is read
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

bool ReadCommonSettings(const std::string& path, CommonSettings& settings,
                        const OtherLine& otherLine) {
  std::optional<std::string> bytes = ReadSettingsFile(path);
  if (!bytes) return false;

  settings.serverAddresses.clear();
  settings.serverAddress.clear();
  settings.commonTracks.clear();
  settings.listTracks.clear();
  if (bytes->empty()) return true;

  // The lines are read from the bytes in memory, in text mode as from a file.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(fmemopen(bytes->data(), bytes->size(), "r"),
                                                       std::fclose);
  if (!file) return true;  // no memory for a stream: the file reads as empty
  std::string line;
  while (ReadLine(file.get(), line)) {
    if (ApplyCommonKey(line, settings)) continue;
    if (otherLine) otherLine(line);
  }
  return true;
}

}  // namespace remote_ini
