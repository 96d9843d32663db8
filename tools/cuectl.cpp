#include "tools/cuectl.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>

#include "commands/commands.h"
#include "commands/status_lines.h"
#include "link/control_link.h"
#include "link/upload_file.h"
#include "platform/app/command_line.h"
#include "platform/codepage/codepage.h"
#include "settings/desk_settings.h"
#include "settings/file_locations.h"
#include "settings/remote_ini.h"
#include "tools/cuectl_hosts.h"
#include "tools/cuectl_zxb.h"

namespace {

// Unscoped so that the values convert to the int that Run returns.
enum Exit { kSuccess = 0, kFailure = 1, kUsage = 2 };

constexpr std::string_view kSynopsis =
    "[-q] [--host ADDR[:PORT]]... [--hosts FILE] [--port P] [--ini FILE]\n"
    "              [--timeout SECONDS] COMMAND [ARG]";
constexpr std::string_view kSummary =
    "Sends one command to the broadcast server, or to several at once, and prints\n"
    "what it answered.\n"
    "\n"
    "  switch sunny|rainy|temporary|stop|start|N   switch the daily schedule (0..4 or N)\n"
    "  common N|NAME                               play a common track (NAME from the settings)\n"
    "  list N|NAME                                 play a list track (NAME from the settings)\n"
    "  play-pause|previous|next|stop|volume-up|volume-down|mute|max-volume\n"
    "                                              step the server's player\n"
    "  status                                      print the server's song list or ready item\n"
    "  play N                                      play entry N of the server's song list\n"
    "  say TEXT                                    have the server speak TEXT\n"
    "  upload FILE                                 upload FILE for the server to play\n"
    "  settings                                    print the settings (no connection)\n"
    "  zxb FILE                                    print a schedule file (no connection)\n"
    "  zxb --all FILE                              print every field of a schedule file\n"
    "  zxb --write OUT                             write a schedule file from that form on stdin";
constexpr std::string_view kNotes =
    "Options may also follow the command (not zxb's), as in `cuectl status -q`; there\n"
    "a word that is no option's name is ARG, so a TEXT may start with '-', and after\n"
    "-- every word is ARG (`cuectl say -- -q`).\n"
    "Settings: --ini FILE, else ./Remote.ini, else ~/.config/deskcue/Remote.ini\n"
    "($XDG_CONFIG_HOME), else /etc/xdg/deskcue/Remote.ini ($XDG_CONFIG_DIRS); the file\n"
    "read is named on stderr by `settings`. Host and port default to the settings,\n"
    "then 127.0.0.1 and 1580. --host more than once, or --hosts FILE (one address a\n"
    "line, # comments), sends the command to every server at once; each output line\n"
    "then starts with the server's address as given and a tab, the servers in the\n"
    "order given.\n"
    "Time limits: connecting 5 s, each reply 10 s, each exchange 30 s (an upload: each\n"
    "piece 10 s). --timeout S (1..3600) ends each server's whole run instead, connect,\n"
    "command, reply and leave (an upload too), within S seconds.\n"
    "Exit status: 0 success (on every server), 1 refused or link failure, 2 usage.\n";

struct Options {
  std::vector<cuectl_hosts::HostAddress> hosts;  // of --host and --hosts, in the order given
  bool hostsFile = false;                        // --hosts was given
  int port = 0;
  std::string ini;  // --ini FILE; empty: looked for (file_locations)
  int timeoutMs = 0;
  bool quiet = false;
  bool commandGiven = false;
  std::string command;
  std::optional<std::string> argument;
  std::vector<std::string> zxbArguments;  // the words after zxb, which it reads itself
};

// A word's position is the number sent, so the order must not change: rainy is 1, start is 4.
constexpr std::array<std::string_view, 5> kScheduleWords = {"sunny", "rainy", "temporary", "stop",
                                                            "start"};
// The position plus one is the argument of the player command: play-pause sends 1, max-volume
// sends 8.
constexpr std::array<std::string_view, 8> kPlayerWords = {
    "play-pause", "previous", "next", "stop", "volume-up", "volume-down", "mute", "max-volume"};

// The whole text must be a number that fits an int. "12x", " 5", "+5" and an overflowing value
// give nullopt, but "-5" is accepted, so callers check the range themselves.
std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

template <size_t N>
std::optional<int> IndexOf(const std::array<std::string_view, N>& words, std::string_view word) {
  for (size_t i = 0; i < N; ++i) {
    if (words[i] == word) return static_cast<int>(i);
  }
  return std::nullopt;
}

bool NeedsArgument(const std::string& command) {
  static constexpr std::array kWithArgument = {
      std::string_view("switch"), std::string_view("common"), std::string_view("list"),
      std::string_view("play"),   std::string_view("say"),    std::string_view("upload")};
  return IndexOf(kWithArgument, command).has_value();
}

// Calls `use` with cuectl's command line, which reads into `options`.
// Options may stand before the command and after it (a crontab line's -q
// at the end). After the command only an option's own name is one, so a
// text or a number may start with '-'; after "--" nothing is.
template <typename Use>
auto WithCommandLine(Options& options, Use use) {
  using CommandLine = ProgramCommandLine;
  constexpr int kGoOn = CommandLine::kGoOn;
  // A whole number from `low` to `high`, kept times `scale`.
  auto number = [](int& into, int low, int high, int scale, const char* problem) {
    return [&into, low, high, scale, problem](const std::string& value, CommandLine& line) {
      const auto n = ParseInt(value);
      if (!n || *n < low || *n > high) return line.Wrong(problem);
      into = *n * scale;
      return kGoOn;
    };
  };
  const ProgramOption table[] = {
      {"--host", "ADDR[:PORT]", "a server to send to; more than once: to each", "a value",
       [&options](const std::string& value, CommandLine& line) {
         cuectl_hosts::HostAddress address;
         std::string problem;
         if (!cuectl_hosts::ParseAddress(value, address, problem)) return line.Wrong(problem);
         options.hosts.push_back(std::move(address));
         return kGoOn;
       }},
      {"--hosts", "FILE", "the servers to send to, one address a line", "a value",
       [&options](const std::string& value, CommandLine& line) {
         std::string problem;
         if (!cuectl_hosts::ReadHostsFile(value, options.hosts, problem))
           return line.Wrong(problem);
         options.hostsFile = true;
         return kGoOn;
       }},
      {"--port", "P", "the port of a server given without one", "a value",
       number(options.port, 1, 65535, 1, "--port needs a number from 1 to 65535")},
      {"--ini", "FILE", "the settings file", "a value",
       [&options](const std::string& value, CommandLine& line) {
         if (value.empty()) return line.Wrong("--ini needs a file name");
         options.ini = value;
         return kGoOn;
       }},
      {"--timeout", "SECONDS", "each server's whole run ends within this time", "a value",
       number(options.timeoutMs, 1, 3600, 1000,
              "--timeout needs a number of seconds from 1 to 3600")},
      {"--quiet", "",
       "print nothing on success (errors still go to\n"
       "stderr; the exit status is the same)",
       "",
       [&options](const std::string&, CommandLine&) {
         options.quiet = true;
         return kGoOn;
       },
       "-q"},
  };
  ProgramCommandLine commandLine("cuectl", CUE_VERSION, kSummary, table);
  commandLine.SetSynopsis(kSynopsis);
  commandLine.SetEpilogue(kNotes);
  commandLine.OnOperand([&options](const std::string& word, CommandLine& line) {
    if (!options.commandGiven) {
      options.commandGiven = true;
      options.command = word;
      return word == "zxb" ? CommandLine::kStop : kGoOn;
    }
    if (options.argument) return line.Wrong("too many arguments");
    options.argument = word;
    return kGoOn;
  });
  commandLine.OnUnknownOption([&options](const std::string& word, CommandLine& line) {
    // Not an option's name: the command's argument if it takes one.
    if (options.commandGiven && NeedsArgument(options.command) && !options.argument) {
      options.argument = word;
      return kGoOn;
    }
    return line.Wrong("unknown option " + word);
  });
  return use(commandLine);
}

std::string CuectlUsage() {
  Options unused;
  return WithCommandLine(unused, [](ProgramCommandLine& line) { return line.Usage(); });
}

// A command whose arguments have been checked, ready to go to a server.
struct Request {
  // Set by CheckArguments for switch, common, list and play, and unset for other commands.
  std::optional<int> index;  // schedule, track or entry
  // Bytes in code page 936, converted once so that several servers get the same text.
  std::string ansi;          // the text to say, or the name of the file to upload
};

class Cuectl {
 public:
  Cuectl(std::ostream& out, std::ostream& err, bool progressBar)
      : m_out(out), m_err(err), m_progressBar(progressBar) {}
  // The same command and settings as `base`, for one server of many.
  Cuectl(const Cuectl& base, std::ostream& out, std::ostream& err)
      : m_out(out),
        m_err(err),
        m_progressBar(false),
        m_options(base.m_options),
        m_settings(base.m_settings) {}

  int Run(const std::vector<std::string>& args);

 private:
  int Usage(const std::string& message) {
    if (!message.empty()) m_err << "cuectl: " << message << "\n";
    m_err << CuectlUsage();
    return kUsage;
  }
  // Prints a status line when the outcome has one; returns `code`. Quiet,
  // the lines wait for the outcome: shown only when the run fails (Finish).
  int Line(const char* line, int code) {
    if (line) (m_options.quiet ? m_heldLines : m_out) << line << "\n";
    return code;
  }
  // The end of a run with `code`: quiet, its held lines are shown when it failed.
  int Finish(int code) {
    if (code != kSuccess) m_out << m_heldLines.str();
    m_heldLines.str({});
    return code;
  }
  // A remark that is no error (which file was read): not shown when quiet.
  void Note(const std::string& message) {
    if (!m_options.quiet) m_err << "cuectl: " << message << "\n";
  }
  int Fail(const std::string& message) {
    m_err << "cuectl: " << message << "\n";
    return kFailure;
  }
  // After a failed exchange's status line: what the system said, if anything.
  int SystemReason(int code) {
    if (code != kSuccess && !m_link.LastErrorText().empty())
      m_err << "cuectl: " << m_link.LastErrorText() << "\n";
    return code;
  }

  // ProgramCommandLine::kGoOn, or the status to end with (after --help,
  // --version or what is wrong).
  int ParseOptions(const std::vector<std::string>& args);
  bool NeedsArgument() const { return ::NeedsArgument(m_options.command); }
  void LoadSettings();
  std::optional<int> TrackIndex(const std::vector<std::string>& tracks, const std::string& arg);

  int PrintSettings();
  int Exchange();
  std::optional<int> CheckArguments(Request& request);
  int ExchangeWith(const std::string& host, int port, const Request& request, UploadFilePtr file);
  int ExchangeWithMany(const Request& request, int port);
  int Switch(int index);
  // A command's line, and its exit status (with the system's reason when it failed).
  template <class Outcome>
  int Sent(const commands::CommandResult<Outcome>& result);
  int Status();
  int Upload(UploadFilePtr file, const std::string& name);

  std::ostream& m_out;
  std::ostream& m_err;
  std::ostringstream m_heldLines;
  bool m_progressBar;
  Options m_options;
  // Read as deskcue reads the file, so `settings` shows its two keys too.
  DeskSettings m_settings = BuiltInDeskSettings();
  std::optional<std::string> m_iniPath;  // the settings file read, if any
  CControlLink m_link;
};

int Cuectl::ParseOptions(const std::vector<std::string>& args) {
  return WithCommandLine(m_options, [&](ProgramCommandLine& line) {
    const int status = line.Parse(args, m_out, m_err);
    if (status == ProgramCommandLine::kGoOn && !m_options.commandGiven)
      return line.Wrong("no command given");
    if (m_options.command == "zxb") m_options.zxbArguments = line.Rest();
    return status;
  });
}

void Cuectl::LoadSettings() {
  // The keys both programs share and the desktop's two; without a settings
  // file the built-in entries stay. Found as every program finds it: --ini,
  // else the current folder (as cuectl always did), else the user's and the
  // system's settings folders.
  file_locations::RemoteIniSearch search;
  search.explicitFile = m_options.ini;
  search.currentFolder = true;
  m_iniPath = file_locations::FindRemoteIni(search);
  if (!m_iniPath) return;
  if (!ReadDeskSettings(*m_iniPath, m_settings)) {
    // Only a file named on the command line can be missing here.
    m_err << "cuectl: --ini " << *m_iniPath << ": no settings file there; "
          << "the built-in settings apply\n";
    m_iniPath.reset();
    return;
  }
  if (m_settings.readAsUtf8) Note(*m_iniPath + " is read as UTF-8 (the programs write GBK)");
}

std::optional<int> Cuectl::TrackIndex(const std::vector<std::string>& tracks,
                                      const std::string& arg) {
  // A number wins over a name, so a track named "7" is reached by its position only. The value is
  // returned unchecked, even a negative one; CheckArguments applies the range.
  if (auto n = ParseInt(arg)) return *n;
  // The settings hold names as code page bytes, so the comparison is made in that form. A name
  // that cannot be converted matches nothing.
  auto name = codepage::Utf8ToAnsi(arg);
  if (name) {
    for (size_t i = 0; i < tracks.size(); ++i) {
      // Of two tracks with the same name, the first is taken.
      if (tracks[i] == *name) return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

int Cuectl::Run(const std::vector<std::string>& args) {
  if (const int status = ParseOptions(args); status != ProgramCommandLine::kGoOn) return status;
  // The words as commands, as in `cuectl help`.
  if (m_options.command == "help") {
    m_out << CuectlUsage();
    return kSuccess;
  }
  if (m_options.command == "version") {
    m_out << "cuectl " CUE_VERSION "\n";
    return kSuccess;
  }
  if (m_options.command == "zxb") {
    std::vector<std::string> zxbArgs{"zxb"};
    zxbArgs.insert(zxbArgs.end(), m_options.zxbArguments.begin(), m_options.zxbArguments.end());
    return RunCuectlZxb(zxbArgs, m_out, m_err);
  }
  bool known = m_options.command == "status" || m_options.command == "settings" ||
               NeedsArgument() || IndexOf(kPlayerWords, m_options.command).has_value();
  if (!known) return Usage("unknown command " + m_options.command);
  if (NeedsArgument() != m_options.argument.has_value()) {
    return Usage(m_options.command +
                 (NeedsArgument() ? " needs an argument" : " takes no argument"));
  }
  LoadSettings();
  if (m_options.command == "settings") return PrintSettings();
  return Finish(Exchange());
}

int Cuectl::PrintSettings() {
  auto text = [](const std::string& ansi) { return codepage::AnsiToUtf8(ansi); };
  m_out << "address=" << text(m_settings.serverAddress) << "\n";
  m_out << "port=" << m_settings.port << "\n";
  for (const auto& s : m_settings.serverAddresses) m_out << "server=" << text(s) << "\n";
  for (const auto& s : m_settings.commonTracks) m_out << "common=" << text(s) << "\n";
  for (const auto& s : m_settings.listTracks) m_out << "list=" << text(s) << "\n";
  m_out << "auto-refresh=" << (m_settings.autoRefresh ? "on" : "off") << "\n";
  m_out << "refresh-interval=" << m_settings.refreshInterval << "\n";
  m_out << "auto-reconnect=" << (m_settings.autoReconnect ? "on" : "off") << "\n";
  Note(m_iniPath ? "settings read from " + *m_iniPath
                 : std::string("no Remote.ini found; the built-in settings apply"));
  return kSuccess;
}

int Cuectl::Exchange() {
  Request request;
  if (auto code = CheckArguments(request)) return *code;
  // --port was range-checked while parsing, but the settings' port was not, hence the check below.
  // The lambda holds `port` by reference and tests its value at the time of the call.
  int port = m_options.port ? m_options.port : m_settings.port;
  auto checkPort = [&]() -> std::optional<int> {
    if (port >= 1 && port <= 65535) return std::nullopt;
    return Usage("the settings give port " + std::to_string(port) + ", which is no TCP port");
  };
  // A --hosts file takes this path even with a single address in it, so its output form does not
  // depend on how many addresses it lists.
  if (m_options.hosts.size() > 1 || m_options.hostsFile) {
    if (auto code = checkPort()) return *code;
    return ExchangeWithMany(request, port);
  }

  UploadFilePtr file;
  // Opened before connecting, so a file that cannot be read costs the server no connection.
  if (m_options.command == "upload") {
    const std::string& path = *m_options.argument;
    UploadFileOpen opened = OpenUploadFile(path);
    if (!opened) {
      Line(status_lines::kFileOpenFailed, kFailure);
      return Fail(path + ": " + opened.Reason());
    }
    file = std::move(opened.file);
  }
  if (auto code = checkPort()) return *code;
  std::string host;
  // A port within the address beats --port, which beats the settings. The host falls back from
  // --host to the settings and then to the loopback address.
  if (!m_options.hosts.empty()) {
    host = m_options.hosts[0].host;
    if (m_options.hosts[0].port) port = m_options.hosts[0].port;
  }
  if (host.empty()) host = codepage::AnsiToUtf8(m_settings.serverAddress);
  if (host.empty()) host = "127.0.0.1";
  return ExchangeWith(host, port, request, std::move(file));
}

// Arguments are checked before anything goes out: nullopt when they hold,
// else the exit status (after the usage message).
std::optional<int> Cuectl::CheckArguments(Request& request) {
  const std::string& command = m_options.command;
  std::optional<int>& index = request.index;
  if (command == "switch") {
    // Words are tried before numbers: stop gives 3, and so does "3".
    index = IndexOf(kScheduleWords, *m_options.argument);
    if (!index) index = ParseInt(*m_options.argument);
    if (!index || *index < 0 || *index > 255)
      return Usage("switch needs sunny, rainy, temporary, stop, start or 0..255");
  } else if (command == "common" || command == "list") {
    const auto& tracks = command == "common" ? m_settings.commonTracks : m_settings.listTracks;
    index = TrackIndex(tracks, *m_options.argument);
    // The limit is 255, not the length of the list: common 200 passes with three tracks in the
    // settings, and it is left to the server what that means. A name that is not found gives
    // nullopt and ends here too.
    if (!index || *index < 0 || *index > 255) {
      std::string message =
          "no " + command + " track \"" + *m_options.argument + "\"; the settings list:";
      // Shows each position beside its name, since either one is accepted as the argument.
      for (size_t i = 0; i < tracks.size(); ++i) {
        message += "\n  " + std::to_string(i) + " " + codepage::AnsiToUtf8(tracks[i]);
      }
      return Usage(message);
    }
  } else if (command == "play") {
    index = ParseInt(*m_options.argument);
    if (!index || *index < 0 || *index > 255)
      return Usage("play needs an entry number from 0 to 255");
  }
  if (command == "say") {
    auto text = codepage::Utf8ToAnsi(*m_options.argument);
    if (!text) return Usage("the text holds characters that code page 936 cannot carry");
    if (text->empty()) return Usage("the text is empty");
    request.ansi = *text;
  } else if (command == "upload") {
    const std::string& path = *m_options.argument;
    // Without a slash, find_last_of gives npos and adding 1 wraps to 0, so the whole path is the
    // name. "music/a.mp3" gives "a.mp3"; a path ending in a slash gives an empty name, refused
    // below.
    std::string name = path.substr(path.find_last_of('/') + 1);
    auto ansiName = codepage::Utf8ToAnsi(name);
    if (name.empty() || !ansiName)
      return Usage("the file name \"" + name + "\" cannot be sent in code page 936");
    request.ansi = *ansiName;
  }
  return std::nullopt;
}

// Connects to one server, runs the command and leaves. `file` is the open
// upload for "upload", else empty.
int Cuectl::ExchangeWith(const std::string& host, int port, const Request& request,
                         UploadFilePtr file) {
  const std::string& command = m_options.command;
  const std::optional<int>& index = request.index;
  if (m_options.timeoutMs) {
    // The whole run with this server, from the connect to the leave, ends
    // within the time given; no single wait may use more of it.
    const int ms = m_options.timeoutMs;
    m_link.SetLimits({.connectMs = ms, .replyMs = ms, .exchangeMs = ms});
    m_link.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
  }

  const commands::ConnectResult connect = commands::Connect(m_link, host, port);
  const ConnectOutcome connected = connect.outcome;
  if (connected == ConnectOutcome::Refused) {
    const std::string server = host + ":" + std::to_string(port);
    if (m_link.LastSystemError() == ETIMEDOUT) {
      const int limitMs = m_options.timeoutMs ? m_options.timeoutMs : m_link.Limits().replyMs;
      return Fail("the server at " + server + " did not answer the greeting within " +
                  std::to_string((limitMs + 999) / 1000) + " s");
    }
    // A wrong reply, or a connection closed before any reply.
    return Fail(server + ": " + m_link.LastErrorText());
  }
  if (connected != ConnectOutcome::Connected) {
    Line(connect.line, kFailure);
    return SystemReason(kFailure);
  }
  Line(connect.line, kSuccess);

  int result;
  if (command == "switch") {
    result = Switch(*index);
  } else if (command == "common") {
    result = Sent(commands::PlayCommonTrack(m_link, *index));
  } else if (command == "list") {
    result = Sent(commands::PlayListTrack(m_link, *index));
  } else if (command == "status") {
    result = Status();
  } else if (command == "play") {
    result = Sent(commands::PlaySongListEntry(m_link, *index));
  } else if (command == "say") {
    result = Sent(commands::ReadText(m_link, request.ansi));
  } else if (command == "upload") {
    result = Upload(std::move(file), request.ansi);
  } else if (auto word = IndexOf(kPlayerWords, command)) {
    result = Sent(commands::PlayerControl(m_link, *word + 1));
  } else {
    result = Usage("unknown command " + command);  // Run() lets no other word through
  }
  m_link.Leave();
  return result;
}

// The command to every server of --host and --hosts at once.
int Cuectl::ExchangeWithMany(const Request& request, int port) {
  std::vector<cuectl_hosts::HostAddress> hosts = m_options.hosts;
  for (auto& address : hosts) {
    if (!address.port) address.port = port;
  }
  // A server named twice would get the command twice (an announcement said
  // twice over its loudspeakers): that is a mistake in the list.
  for (size_t i = 0; i < hosts.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (hosts[i].host == hosts[j].host && hosts[i].port == hosts[j].port)
        return Usage(hosts[i].given + " is given twice (as " + hosts[j].given + ")");
    }
  }
  // An upload reads its file once, before any server is asked, so every
  // server gets the same bytes.
  std::optional<cuectl_hosts::UploadSnapshot> snapshot;
  if (m_options.command == "upload") {
    const std::string& path = *m_options.argument;
    UploadFileOpen opened = OpenUploadFile(path);
    std::string problem;
    if (opened) {
      snapshot = cuectl_hosts::UploadSnapshot::Take(opened.file.get(), problem);
    } else {
      problem = opened.Reason();
    }
    if (!snapshot) {
      Line(status_lines::kFileOpenFailed, kFailure);
      return Fail(path + ": " + problem);
    }
  }
  return cuectl_hosts::RunOnHosts(
      hosts,
      [&](const cuectl_hosts::HostAddress& address, std::ostream& out, std::ostream& err) {
        Cuectl one(*this, out, err);
        UploadFilePtr file;
        if (snapshot) {
          file = snapshot->Open();
          if (!file) {
            one.Line(status_lines::kFileOpenFailed, kFailure);
            return one.Fail("cannot read the uploaded file's copy");
          }
        }
        return one.Finish(one.ExchangeWith(address.host, address.port, request, std::move(file)));
      },
      m_out, m_err);
}

int Cuectl::Switch(int index) {
  const commands::CommandResult<SwitchOutcome> result = commands::SwitchSchedule(m_link, index);
  if (result.line) return Sent(result);
  if (result.outcome == SwitchOutcome::Other)
    return Fail("the server answered the switch with an unknown reply");
  return result.Succeeded() ? kSuccess : kFailure;
}

template <class Outcome>
int Cuectl::Sent(const commands::CommandResult<Outcome>& result) {
  return SystemReason(Line(result.line, result.Succeeded() ? kSuccess : kFailure));
}

int Cuectl::Status() {
  commands::StatusSnapshot status;
  const commands::CommandResult<StatusOutcome> result = commands::ReadStatus(m_link, status);
  // The hint is the dialogs' (a list to double-click); here only a fault's line shows.
  if (!result.Succeeded()) return SystemReason(Line(result.line, kFailure));
  if (status.current == -1) {
    m_out << "ready\t" << codepage::AnsiToUtf8(status.ready.value_or("")) << "\n";
    return kSuccess;
  }
  for (size_t i = 0; i < status.entries.size(); ++i) {
    m_out << (static_cast<int32_t>(i) == status.current ? "*" : " ") << i << "\t"
          << codepage::AnsiToUtf8(status.entries[i]) << "\n";
  }
  return kSuccess;
}

// Sends `file` (closed by the link) under `name` (code page 936).
int Cuectl::Upload(UploadFilePtr file, const std::string& name) {
  UploadHandlers handlers;
  if (m_progressBar && !m_options.quiet) {
    handlers.progress = [this](uint64_t sent, uint64_t total) {
      int percent = static_cast<int>(sent * 100 / total);
      std::string bar(percent / 5, '#');
      bar.resize(20, ' ');
      m_err << "\r[" << bar << "] " << percent << "%" << std::flush;
    };
  }
  const commands::CommandResult<UploadOutcome> result =
      commands::Upload(m_link, std::move(file), name, handlers);
  if (m_progressBar && !m_options.quiet)
    m_err << "\r" << std::string(28, ' ') << "\r" << std::flush;
  if (result.line) return Sent(result);
  return Fail("the server answered the upload with an unknown reply");
}

}  // namespace

int RunCuectl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              bool progressBar) {
  Cuectl cuectl(out, err, progressBar);
  return cuectl.Run(args);
}
