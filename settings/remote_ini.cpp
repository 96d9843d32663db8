#include "settings/remote_ini.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "platform/codepage/codepage.h"
#include "platform/files/small_file.h"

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
// it is missing, unreadable or anything but a regular file. A read error
// keeps what came before it.
std::optional<std::string> ReadSettingsFile(const std::string& path) {
  SmallFile file = ReadSmallFile(path, kMaxFileBytes, OverBound::KeepStart);
  if (file.problem == SmallFile::Problem::CannotOpen ||
      file.problem == SmallFile::Problem::NotRegularFile)
    return std::nullopt;
  return std::move(file.bytes);
}

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF).
bool IsUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

// Whether a line of `utf8` starts with one of the shared keys or of
// `ownKeys` (code page 936), written in UTF-8.
bool NamesKeyInUtf8(std::string_view utf8, std::span<const std::string_view> ownKeys) {
  static const std::vector<std::string> shared = [] {
    std::vector<std::string> k;
    for (std::string_view key : {kPort, kServerAddress, kCommonTrack, kListTrack, kAutoRefresh,
                                 kRefreshTime, kAutoReconnect})
      k.push_back(codepage::AnsiToUtf8(key));
    return k;
  }();
  std::vector<std::string> keys = shared;
  for (std::string_view key : ownKeys) keys.push_back(codepage::AnsiToUtf8(key));
  for (size_t start = 0; start < utf8.size();) {
    const std::string_view line = utf8.substr(start, utf8.find('\n', start) - start);
    for (const std::string& key : keys) {
      if (line.starts_with(key)) return true;
    }
    const size_t end = utf8.find('\n', start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

// `utf8` in code page 936, line by line; a character that code page lacks
// becomes '?', so one such character costs no more than itself.
std::string Utf8ToSettingsBytes(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t start = 0; start < utf8.size();) {
    size_t end = utf8.find('\n', start);
    end = end == std::string_view::npos ? utf8.size() : end + 1;
    const std::string_view line = utf8.substr(start, end - start);
    if (auto ansi = codepage::Utf8ToAnsi(line)) {
      out += *ansi;
    } else {
      for (size_t i = 0; i < line.size();) {
        const auto b = static_cast<unsigned char>(line[i]);
        const size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        auto one = codepage::Utf8ToAnsi(line.substr(i, length));
        out += one ? *one : "?";
        i += length;
      }
    }
    start = end;
  }
  return out;
}

}  // namespace

bool ReadCommonSettings(const std::string& path, CommonSettings& settings,
                        const OtherLine& otherLine, std::span<const std::string_view> ownKeys) {
  std::optional<std::string> bytes = ReadSettingsFile(path);
  if (!bytes) return false;

  settings.serverAddresses.clear();
  settings.serverAddress.clear();
  settings.commonTracks.clear();
  settings.listTracks.clear();
  // An editor on Linux saves UTF-8, with or without a byte order mark; the
  // programs' own files are GBK, which a key in Chinese never leaves valid
  // UTF-8.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  const bool bom = std::string_view(*bytes).starts_with(kBom);
  settings.readAsUtf8 = bom || (IsUtf8(*bytes) && NamesKeyInUtf8(*bytes, ownKeys));
  if (settings.readAsUtf8) {
    // A file cut at kMaxFileBytes may end inside a character: the
    // conversion turns that one into '?'.
    *bytes = Utf8ToSettingsBytes(std::string_view(*bytes).substr(bom ? kBom.size() : 0));
  }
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
