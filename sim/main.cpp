// bellsim: the stand-in broadcast server on the command line.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app/command_line.h"
#include "sim/bell_server.h"

namespace {

// Accepts the text only when all of it is a decimal number within low..high, both included: "12x"
// stops at the x and gives nullopt.
std::optional<long> ParseInt(std::string_view text, long low, long high) {
  if (text.empty()) return std::nullopt;
  // strtol needs a NUL at the end, which a string_view does not promise.
  std::string copy(text);
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an older error would
  // otherwise refuse a good number.
  errno = 0;
  long value = std::strtol(copy.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return std::nullopt;
  return value;
}

// Seconds from 0 (not included) to a day, to the millisecond (at least 1 ms).
std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& text) {
  char* end = nullptr;
  double seconds = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(seconds > 0) || seconds > 86400) return std::nullopt;
  return std::chrono::milliseconds(std::max(1LL, static_cast<long long>(seconds * 1000 + 0.5)));
}

constexpr int kGoOn = ProgramCommandLine::kGoOn;

}  // namespace

int main(int argc, char** argv) {
  bellsim::Options options;
  options.port = kDefaultPort;
  options.uploadDir = "bellsim-uploads";
  bellsim::Script& script = options.script;

  // Read in the order given: a wrong value ends the reading where it stands.
  using Line = ProgramCommandLine;
  const ProgramOption kOptions[] = {
      {"--bind", "ADDR", "address to listen on (default 127.0.0.1)", "an address",
       [&](const std::string& v, Line& line) {
         if (v.empty()) return line.NeedsValue("--bind");
         options.bindAddress = v;
         return kGoOn;
       }},
      {"--port", "N", "port (default 1580; 0: any free port)", "a number",
       [&](const std::string& v, Line& line) {
         auto n = ParseInt(v, 0, 65535);
         if (!n) return line.Wrong("bad port: " + v);
         options.port = static_cast<int>(*n);
         return kGoOn;
       }},
      {"--songs", "FILE", "song list, UTF-8, one title per line (default: built-in list)", "a file",
       [&](const std::string& v, Line& line) {
         std::string error;
         auto titles = bellsim::LoadSongList(v, error);
         if (!titles) return line.Fail(error);
         options.songs = std::move(*titles);
         return kGoOn;
       }},
      {"--current", "N", "current entry of the song list at start (default -1: none)", "a number",
       [&](const std::string& v, Line& line) {
         auto n = ParseInt(v, -1, 1 << 30);
         if (!n) return line.Wrong("bad current entry: " + v);
         options.current = static_cast<int>(*n);
         return kGoOn;
       }},
      {"--ready", "TEXT", "the item held ready, shown when no entry plays (default 上课铃声)",
       "a text",
       [&](const std::string& v, Line&) {
         options.readyText = v;
         return kGoOn;
       }},
      {"--greeting", "REPLY", "reply to the greeting (default OK; anything else refuses)",
       "a reply",
       [&](const std::string& v, Line& line) {
         if (v.empty()) return line.NeedsValue("--greeting");
         script.greetingReply = v;
         return kGoOn;
       }},
      {"--switch-reply", "[I=]R",
       "reply R to SwitchSchedule I (0, 1, 2), or to all three\n"
       "without I; e.g. --switch-reply 1=E1 (default OK)",
       "a reply",
       [&](const std::string& v, Line& line) {
         std::string reply = v;
         int index = -1;
         if (reply.size() > 2 && reply[1] == '=') {
           if (reply[0] < '0' || reply[0] > '2')
             return line.Wrong("--switch-reply: schedule must be 0, 1 or 2");
           index = reply[0] - '0';
           reply = reply.substr(2);
         }
         if (reply.empty()) return line.NeedsValue("--switch-reply");
         for (int s = 0; s < 3; ++s)
           if (index < 0 || index == s) script.switchReplies[static_cast<size_t>(s)] = reply;
         return kGoOn;
       }},
      {"--upload-reply", "C", "reply byte to an upload (default K; E refuses)", "one character",
       [&](const std::string& v, Line& line) {
         if (v.size() != 1) return line.NeedsValue("--upload-reply");
         script.uploadReply = v[0];
         return kGoOn;
       }},
      {"--upload-dir", "DIR", "folder for uploaded files (default ./bellsim-uploads)", "a folder",
       [&](const std::string& v, Line& line) {
         if (v.empty()) return line.NeedsValue("--upload-dir");
         options.uploadDir = v;
         return kGoOn;
       }},
      {"--no-store", "", "read uploads but keep nothing", "",
       [&](const std::string&, Line&) {
         options.storeUploads = false;
         return kGoOn;
       }},
      {"--silent", "", "read and carry out every message, answer none", "",
       [&](const std::string&, Line&) {
         script.silent = true;
         return kGoOn;
       }},
      {"--drop-after", "N", "close a connection when its N-th message comes, unanswered",
       "a number",
       [&](const std::string& v, Line& line) {
         auto n = ParseInt(v, 0, 1 << 30);
         if (!n) return line.Wrong("bad message count: " + v);
         script.dropAfter = static_cast<int>(*n);
         return kGoOn;
       }},
      {"--stall-timeout", "SEC",
       "close a client whose message stalls half-way this long (default 10)", "seconds",
       [&](const std::string& v, Line& line) {
         auto timeout = ParseSeconds(v);
         if (!timeout) return line.Wrong("bad stall timeout: " + v);
         script.stallTimeout = *timeout;
         return kGoOn;
       }},
      {"--max-clients", "N", "connections served at once (default 32)", "a number",
       [&](const std::string& v, Line& line) {
         auto n = ParseInt(v, 1, 1000);
         if (!n) return line.Wrong("bad client count: " + v);
         options.maxClients = static_cast<int>(*n);
         return kGoOn;
       }},
      {"--max-per-address", "N",
       "connections from one address at once (default half of\n"
       "--max-clients)",
       "a number",
       [&](const std::string& v, Line& line) {
         auto n = ParseInt(v, 1, 1000);
         if (!n) return line.Wrong("bad client count: " + v);
         options.maxClientsPerAddress = static_cast<int>(*n);
         return kGoOn;
       }},
      {"--first-byte-timeout", "SEC",
       "close a connection that sends nothing this long after\n"
       "connecting (default 10); a new connection finding no room\n"
       "takes the place of the oldest that has sent nothing yet",
       "seconds",
       [&](const std::string& v, Line& line) {
         auto timeout = ParseSeconds(v);
         if (!timeout) return line.Wrong("bad first-byte timeout: " + v);
         options.firstByteTimeout = *timeout;
         return kGoOn;
       }},
  };
  ProgramCommandLine commandLine(
      "bellsim", CUE_VERSION,
      "Stand-in broadcast server: answers the remotes' control protocol and logs\n"
      "one line per message received.",
      kOptions);
  commandLine.SetHelpColumn(25);
  // bellsim has no operands: any other word is an unknown option, and
  // --help=... is --help.
  commandLine.OnOperand(
      [](const std::string& word, Line& line) { return line.Wrong("unknown option " + word); });
  commandLine.IgnoreValueOfHelpAndVersion();
  if (const int status = commandLine.Parse(argc, argv); status != kGoOn) return status;

  options.log = [](const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };

  // SIGINT and SIGTERM end the server in order; the threads never see them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  bellsim::CBellServer server(std::move(options));
  std::string error;
  if (!server.Start(&error)) {
    std::cerr << "bellsim: " << error << "\n";
    return 1;
  }
  int received = 0;
  sigwait(&signals, &received);
  server.Stop();
  std::printf("bellsim stopped\n");
  return 0;
}
