// bellsim: the stand-in broadcast server on the command line.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "sim/bell_server.h"

namespace {

constexpr const char* kUsage =
    "usage: bellsim [options]\n"
    "Stand-in broadcast server: answers the remotes' control protocol and logs\n"
    "one line per message received.\n"
    "\n"
    "  --bind ADDR            address to listen on (default 127.0.0.1)\n"
    "  --port N               port (default 1580; 0: any free port)\n"
    "  --songs FILE           song list, UTF-8, one title per line (default: built-in list)\n"
    "  --current N            current entry of the song list at start (default -1: none)\n"
    "  --ready TEXT           the item held ready, shown when no entry plays (default 上课铃声)\n"
    "  --greeting REPLY       reply to the greeting (default OK; anything else refuses)\n"
    "  --switch-reply [I=]R   reply R to SwitchSchedule I (0, 1, 2), or to all three\n"
    "                         without I; e.g. --switch-reply 1=E1 (default OK)\n"
    "  --upload-reply C       reply byte to an upload (default K; E refuses)\n"
    "  --upload-dir DIR       folder for uploaded files (default ./bellsim-uploads)\n"
    "  --no-store             read uploads but keep nothing\n"
    "  --silent               read and carry out every message, answer none\n"
    "  --drop-after N         close a connection when its N-th message comes, unanswered\n"
    "  --stall-timeout SEC    close a client whose message stalls half-way this long (default 10)\n"
    "  --max-clients N        connections served at once (default 32)\n"
    "  --max-per-address N    connections from one address at once (default half of\n"
    "                         --max-clients)\n"
    "  --first-byte-timeout SEC\n"
    "                         close a connection that sends nothing this long after\n"
    "                         connecting (default 10); a new connection finding no room\n"
    "                         takes the place of the oldest that has sent nothing yet\n"
    "  --help                 this text\n"
    "  --version              the program's name and version\n";

int Usage(const std::string& problem) {
  std::cerr << "bellsim: " << problem << "\n" << kUsage;
  return 2;
}

std::optional<long> ParseInt(std::string_view text, long low, long high) {
  if (text.empty()) return std::nullopt;
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(copy.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  bellsim::Options options;
  options.port = kDefaultPort;
  options.uploadDir = "bellsim-uploads";

  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    std::optional<std::string> inlineValue;
    if (size_t eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
      inlineValue = flag.substr(eq + 1);
      flag.resize(eq);
    }
    auto value = [&]() -> std::optional<std::string> {
      if (inlineValue) return inlineValue;
      if (i + 1 < argc) return std::string(argv[++i]);
      return std::nullopt;
    };
    auto needsValue = [&](std::optional<std::string>& v) {
      v = value();
      return v.has_value();
    };
    std::optional<std::string> v;
    bellsim::Script& script = options.script;

    if (flag == "--help" || flag == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (flag == "--version") {
      std::cout << "bellsim " CUE_VERSION "\n";
      return 0;
    } else if (flag == "--silent" || flag == "--no-store") {
      if (inlineValue) return Usage(flag + " takes no value");
      if (flag == "--silent")
        script.silent = true;
      else
        options.storeUploads = false;
    } else if (flag == "--bind") {
      if (!needsValue(v) || v->empty()) return Usage("--bind needs an address");
      options.bindAddress = *v;
    } else if (flag == "--port") {
      if (!needsValue(v)) return Usage("--port needs a number");
      auto n = ParseInt(*v, 0, 65535);
      if (!n) return Usage("bad port: " + *v);
      options.port = static_cast<int>(*n);
    } else if (flag == "--songs") {
      if (!needsValue(v)) return Usage("--songs needs a file");
      std::string error;
      auto titles = bellsim::LoadSongList(*v, error);
      if (!titles) {
        std::cerr << "bellsim: " << error << "\n";
        return 1;
      }
      options.songs = std::move(*titles);
    } else if (flag == "--current") {
      if (!needsValue(v)) return Usage("--current needs a number");
      auto n = ParseInt(*v, -1, 1 << 30);
      if (!n) return Usage("bad current entry: " + *v);
      options.current = static_cast<int>(*n);
    } else if (flag == "--ready") {
      if (!needsValue(v)) return Usage("--ready needs a text");
      options.readyText = *v;
    } else if (flag == "--greeting") {
      if (!needsValue(v) || v->empty()) return Usage("--greeting needs a reply");
      script.greetingReply = *v;
    } else if (flag == "--switch-reply") {
      if (!needsValue(v)) return Usage("--switch-reply needs a reply");
      std::string reply = *v;
      int index = -1;
      if (reply.size() > 2 && reply[1] == '=') {
        if (reply[0] < '0' || reply[0] > '2')
          return Usage("--switch-reply: schedule must be 0, 1 or 2");
        index = reply[0] - '0';
        reply = reply.substr(2);
      }
      if (reply.empty()) return Usage("--switch-reply needs a reply");
      for (int s = 0; s < 3; ++s)
        if (index < 0 || index == s) script.switchReplies[static_cast<size_t>(s)] = reply;
    } else if (flag == "--upload-reply") {
      if (!needsValue(v) || v->size() != 1) return Usage("--upload-reply needs one character");
      script.uploadReply = (*v)[0];
    } else if (flag == "--upload-dir") {
      if (!needsValue(v) || v->empty()) return Usage("--upload-dir needs a folder");
      options.uploadDir = *v;
    } else if (flag == "--drop-after") {
      if (!needsValue(v)) return Usage("--drop-after needs a number");
      auto n = ParseInt(*v, 0, 1 << 30);
      if (!n) return Usage("bad message count: " + *v);
      script.dropAfter = static_cast<int>(*n);
    } else if (flag == "--stall-timeout") {
      if (!needsValue(v)) return Usage("--stall-timeout needs seconds");
      char* end = nullptr;
      double seconds = std::strtod(v->c_str(), &end);
      if (v->empty() || *end != '\0' || !(seconds > 0) || seconds > 86400)
        return Usage("bad stall timeout: " + *v);
      script.stallTimeout = std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
      if (script.stallTimeout.count() < 1) script.stallTimeout = std::chrono::milliseconds(1);
    } else if (flag == "--max-clients") {
      if (!needsValue(v)) return Usage("--max-clients needs a number");
      auto n = ParseInt(*v, 1, 1000);
      if (!n) return Usage("bad client count: " + *v);
      options.maxClients = static_cast<int>(*n);
    } else if (flag == "--max-per-address") {
      if (!needsValue(v)) return Usage("--max-per-address needs a number");
      auto n = ParseInt(*v, 1, 1000);
      if (!n) return Usage("bad client count: " + *v);
      options.maxClientsPerAddress = static_cast<int>(*n);
    } else if (flag == "--first-byte-timeout") {
      if (!needsValue(v)) return Usage("--first-byte-timeout needs seconds");
      char* end = nullptr;
      double seconds = std::strtod(v->c_str(), &end);
      if (v->empty() || *end != '\0' || !(seconds > 0) || seconds > 86400)
        return Usage("bad first-byte timeout: " + *v);
      options.firstByteTimeout =
          std::chrono::milliseconds(std::max(1LL, static_cast<long long>(seconds * 1000 + 0.5)));
    } else {
      return Usage("unknown option " + flag);
    }
  }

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
