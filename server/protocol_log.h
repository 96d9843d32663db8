// The texts of the server's log: one line per message, per connection and
// per item played, UTF-8, in the stand-in server's form so that both logs
// read alike ("[client 3] SwitchSchedule 1 (雨天) -> OK").
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace cuebell {

// A UTF-8 text in quotes, control characters escaped.
std::string Quote(std::string_view utf8);
// Code page 936 bytes as a quoted UTF-8 text.
std::string QuoteAnsi(std::string_view ansi);
// Reply bytes: printable ASCII as is, anything else as \xNN.
std::string ShowBytes(std::string_view bytes);
std::string ClientPrefix(int id);

// Writes one line to the log (stderr, the journal under systemd) with the
// local time in front when stderr is not the journal.
void LogLine(const std::string& line);
// Where LogLine's lines go instead (tests); none: stderr again. Called on
// the main loop's thread.
void SetLogSink(std::function<void(const std::string&)> sink);

}  // namespace cuebell
