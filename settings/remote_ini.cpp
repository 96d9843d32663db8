#include "settings/remote_ini.h"

#include <climits>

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
  } else {
    return false;
  }
  return true;
}

}  // namespace remote_ini
