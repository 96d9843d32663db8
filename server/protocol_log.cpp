/*
 * Makes texts and raw bytes printable and sends finished lines to the sink or to stderr. LogLine
 * escapes nothing itself, so text from outside goes through Quote, QuoteAnsi or ShowBytes first,
 * or a newline in it would split the log line.
 */
#include "server/protocol_log.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/codepage/codepage.h"

namespace cuebell {

std::string Quote(std::string_view utf8) {
  std::string out = "\"";
  for (char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    // The backslash is escaped as well, so a text that literally contains \x0A stays distinct from
    // an escaped newline.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string QuoteAnsi(std::string_view ansi) { return Quote(codepage::AnsiToUtf8(ansi)); }

std::string ShowBytes(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // Unlike Quote, this also escapes bytes from 0x80 up, since the input need not be valid UTF-8.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += ch;
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    }
  }
  return out;
}

std::string ClientPrefix(int id) { return "[client " + std::to_string(id) + "] "; }

namespace {
std::function<void(const std::string&)> g_sink;
}  // namespace

void SetLogSink(std::function<void(const std::string&)> sink) { g_sink = std::move(sink); }

void LogLine(const std::string& line) {
  // A sink gets the bare line, without time or newline.
  if (g_sink) {
    g_sink(line);
    return;
  }
  // The journal stamps each line itself; a terminal or a file gets the time.
  static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
  // Built whole first, so stamp, text and newline go out in one write call.
  std::string out;
  if (!journal) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    out = stamp;
  }
  out += line;
  out += '\n';
  ssize_t ignored = write(STDERR_FILENO, out.data(), out.size());
  (void)ignored;
}

}  // namespace cuebell
