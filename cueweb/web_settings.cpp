/*
 * Builds the gateway's settings in layers and rewrites the password line of its settings file.
 * ReadSettings fills a Settings from the file, ReadRemoteIni then fills the shared keys that file
 * left out, and ApplyCommandLine puts the flags on top. That order matters: ReadRemoteIni relies
 * on the flags and path ReadSettings stored, and it would overwrite a server set by
 * ApplyCommandLine. Settings and flags share one address parser, ParseEndpoint, while
 * IsAcceptedHost checks Host headers by stricter rules of its own. No state is kept between calls;
 * results travel in the Settings and CommandLine objects the caller passes in.
 */
#include "cueweb/web_settings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>

#include "platform/codepage/codepage.h"
#include "platform/files/small_file.h"
#include "settings/file_locations.h"

namespace cueweb {

namespace {

// The whole text must be the number: from_chars skips no blanks and takes no plus sign, and the
// check of `end` refuses trailing text, so "80x" fails. A number too large for int fails through
// `ec`, while "0", "-1" and "65536" parse but fall outside the range.
std::optional<int> ParsePort(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < 1 || value > 65535) return std::nullopt;
  return value;
}

std::string ErrnoText(int error) { return std::strerror(error); }

// The part before the last slash: "a/b.ini" gives "a", "/b.ini" gives "/" and "b.ini" gives ".".
// The last two are where the recursion of MakeFolders ends.
std::string Folder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes missing parents first, by calling itself on Folder(folder), then the folder itself, open
// to its owner only. An existing path ends the climb and counts only if it is a directory.
bool MakeFolders(const std::string& folder) {
  if (folder.empty() || folder == "/" || folder == ".") return true;
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  if (!MakeFolders(Folder(folder))) return false;
  // EEXIST is success, as another process may make the folder between the stat above and this
  // call.
  return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

// Splits the text into host and optional port, then checks both. `port` stays unset when no port
// was written, but is set and empty for "host:", which ParsePort then refuses instead of falling
// back to the default.
std::optional<Endpoint> ParseEndpoint(std::string_view text, int defaultPort) {
  Endpoint endpoint;
  std::string_view host = text;
  std::optional<std::string_view> port;
  // For "[::1]:8580" the bracket closes at 4, so the host is the 3 characters "::1" and the rest
  // ":8580" yields the port. Only a colon may follow the bracket; "[::1]" alone takes the default
  // port.
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else if (size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    // More than one colon without brackets is an IPv6 address alone.
    if (text.find(':') == colon) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
    }
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    // No blanks or control bytes: the text becomes a name to look up.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::nullopt;
  }
  endpoint.host = std::string(host);
  if (port) {
    auto number = ParsePort(*port);
    if (!number) return std::nullopt;
    endpoint.port = *number;
    endpoint.portGiven = true;
  } else {
    // A default of 0 is how a caller demands a written port, as --listen does.
    if (defaultPort <= 0) return std::nullopt;
    endpoint.port = defaultPort;
  }
  return endpoint;
}

// Lines are collected in a copy, which replaces `settings` only once the file was found. Values
// already in `settings` serve as defaults for keys the file doesn't name.
bool ReadSettings(const std::string& path, Settings& settings) {
  Settings read = settings;
  auto value = [](const std::string& line, size_t at) { return line.substr(at); };
  // A file in UTF-8 that names only these is still known as UTF-8.
  static constexpr std::string_view kOwnKeys[] = {
      kListenKey,         kPasswordKey,  kCertKey,        kKeyKey,
      kScheduleFolderKey, kHostNamesKey, kUploadLimitKey, kRemoteIniKey};
  // Takes the lines holding cueweb's own keys. When a key is repeated the later line wins, except
  // that a listen address or upload limit that does not parse leaves the earlier value standing
  // and adds a problem.
  const remote_ini::OtherLine ownLine = [&](std::string& line) {
    if (auto at = remote_ini::MatchKey(kListenKey, line)) {
      std::string text = codepage::AnsiToUtf8(value(line, *at));
      if (auto endpoint = ParseEndpoint(text, kDefaultListenPort)) {
        read.listen = *endpoint;
      } else {
        read.problems.push_back("监听地址 \"" + text + "\" is no ADDR:PORT; kept " +
                                read.listen.host + ":" + std::to_string(read.listen.port));
      }
    } else if (auto at = remote_ini::MatchKey(kPasswordKey, line)) {
      // The hash is kept as the bytes in the line, without the conversion to UTF-8 that the paths
      // get.
      read.passwordHash = value(line, *at);
    } else if (auto at = remote_ini::MatchKey(kCertKey, line)) {
      read.certFile = codepage::AnsiToUtf8(value(line, *at));
    } else if (auto at = remote_ini::MatchKey(kKeyKey, line)) {
      read.keyFile = codepage::AnsiToUtf8(value(line, *at));
    } else if (auto at = remote_ini::MatchKey(kScheduleFolderKey, line)) {
      read.scheduleFolder = codepage::AnsiToUtf8(value(line, *at));
    } else if (auto at = remote_ini::MatchKey(kHostNamesKey, line)) {
      // A later line of names replaces the earlier list instead of adding to it.
      read.hostNames.clear();
      std::string names = value(line, *at);
      for (char& c : names) {
        if (c == ',' || c == ';' || c == '\t') c = ' ';
      }
      // Splitting at blanks drops empty entries. "Gate.local.,;B" becomes "Gate.local.  B" and is
      // stored as "gate.local" and "b", the form IsAcceptedHost compares with.
      std::istringstream words(names);
      for (std::string name; words >> name;) {
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        while (!name.empty() && name.back() == '.') name.pop_back();
        if (!name.empty()) read.hostNames.push_back(name);
      }
    } else if (auto at = remote_ini::MatchKey(kUploadLimitKey, line)) {
      std::string text = value(line, *at);
      uint64_t mib = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mib);
      // The bound is 0xFFFFFFFF >> 20 = 4095, since 4096 MiB would be 2^32 bytes and no longer fit
      // 32 bits. Checking before the shift also keeps the shift from overflowing; 256 becomes
      // 268435456 bytes.
      if (ec == std::errc() && end == text.data() + text.size() && mib >= 1 &&
          mib <= (kMaxUploadLimit >> 20)) {
        read.uploadLimit = mib << 20;
      } else {
        read.problems.push_back("上传上限 \"" + codepage::AnsiToUtf8(text) +
                                "\" is no number of MiB from 1 to 4095; kept " +
                                std::to_string(read.uploadLimit >> 20));
      }
    } else if (auto at = remote_ini::MatchKey(kRemoteIniKey, line)) {
      read.remoteIniFile = codepage::AnsiToUtf8(value(line, *at));
    }
  };
  const bool found = remote_ini::ReadCommonSettings(path, read.common, ownLine, kOwnKeys);
  if (!found) return false;
  // One named track in either list counts for both, so ReadRemoteIni then leaves both lists alone
  // and never mixes the two files' tracks.
  read.tracksGiven = !read.common.commonTracks.empty() || !read.common.listTracks.empty();
  read.serverGiven = !read.common.serverAddresses.empty();
  settings = std::move(read);
  return true;
}

// Needs tracksGiven, serverGiven and remoteIniFile as ReadSettings left them.
std::optional<std::string> ReadRemoteIni(Settings& settings, const std::string& programFolder) {
  // What cueweb.ini leaves out of the remotes' shared keys comes from the
  // Remote.ini the other programs read (a school's own track names), else
  // stays built in.
  const bool noTracks = !settings.tracksGiven;
  const bool noServer = !settings.serverGiven;
  auto path = file_locations::FindRemoteIni({settings.remoteIniFile, programFolder, false});
  remote_ini::CommonSettings remote = remote_ini::BuiltInCommonSettings();
  const bool remoteRead = path && remote_ini::ReadCommonSettings(*path, remote);
  settings.remoteIniReadAsUtf8 = remoteRead && remote.readAsUtf8;
  // Copied even when no Remote.ini was read, because `remote` started from the built-in settings.
  // The server below is taken only from a file that was read, so otherwise the one already in
  // `settings` stays.
  if (noTracks) {
    settings.common.commonTracks = remote.commonTracks;
    settings.common.listTracks = remote.listTracks;
  }
  if (noServer && remoteRead) {
    // The list, the chosen address and the port move together, so that a port from one file is not
    // paired with an address from the other.
    settings.common.serverAddresses = remote.serverAddresses;
    settings.common.serverAddress = remote.serverAddress;
    settings.common.port = remote.port;
  }
  if (!remoteRead) return std::nullopt;
  return path;
}

// The header is refused on any malformed part, such as a bad port, before the name is looked at.
// Names are compared exactly after lowering the header's, so `names` must already be lower case
// and without a final dot, as ReadSettings stores them.
bool IsAcceptedHost(std::string_view host, const std::vector<std::string>& names) {
  if (host.empty()) return false;
  for (char c : host) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  std::string name;
  if (host.front() == '[') {
    // An IPv6 literal, with or without a port.
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && (rest.front() != ':' || !ParsePort(rest.substr(1)))) return false;
    // inet_pton needs a terminated string, which a view into the header does not give.
    std::string literal(host.substr(1, close - 1));
    in6_addr address{};
    return inet_pton(AF_INET6, literal.c_str(), &address) == 1;
  }
  // Splits at the first colon, so an IPv6 address without brackets fails: for "::1" the port text
  // would be ":1". "gate:" fails too, its port being empty.
  size_t colon = host.find(':');
  name = std::string(host.substr(0, colon));
  if (colon != std::string_view::npos && !ParsePort(host.substr(colon + 1))) return false;
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "gate.local." is the fully qualified spelling of "gate.local" and matches the same entry.
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty()) return false;
  in_addr v4{};
  // Only four-part dotted addresses pass here; a short form such as "127.1" goes on to be compared
  // as a name.
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return true;
  if (name == "localhost") return true;
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Works in three steps: read the old file, build the new text in memory, then write a temporary
// file and rename it over `path`. Up to the rename the old file is untouched, so a failure leaves
// the former password in force.
bool WritePasswordHash(const std::string& path, const std::string& hash, std::string& problem) {
  // What is there now, kept line by line.
  SmallFile file = ReadSmallFile(path, remote_ini::kMaxFileBytes);
  switch (file.problem) {
    case SmallFile::Problem::None:
      break;
    case SmallFile::Problem::CannotOpen:
      // Only a missing file means starting from empty text. Any other failure to open stops here,
      // since going on would replace settings that could not be read.
      if (file.error == ENOENT) break;  // made new
      problem = path + ": " + ErrnoText(file.error);
      return false;
    case SmallFile::Problem::NotRegularFile:
      problem = path + " is not a regular file";
      return false;
    case SmallFile::Problem::TooLarge:
      problem = path + " is too big for a settings file";
      return false;
    case SmallFile::Problem::CannotRead:
      problem = path + ": " + ErrnoText(file.error);
      return false;
  }
  const std::string& old = file.bytes;

  const std::string newLine = std::string(kPasswordKey) + "=" + hash;
  std::string text;
  bool placed = false;
  size_t start = 0;
  // Each pass takes one line without its '\n'; a '\r' stays at the end of the line. `start` moves
  // on before the test below, so `continue` drops a line without looping on it.
  while (start < old.size()) {
    size_t end = old.find('\n', start);
    std::string line =
        old.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? old.size() : end + 1;
    if (line.compare(0, kPasswordKey.size(), kPasswordKey) == 0) {
      if (placed) continue;  // one password line only
      // The new line takes over the old one's ending, so a file with CRLF keeps it there.
      bool crlf = !line.empty() && line.back() == '\r';
      line = newLine + (crlf ? "\r" : "");
      placed = true;
    }
    text += line;
    // A last line without a newline stays without one.
    if (end != std::string::npos) text += '\n';
  }
  if (!placed) {
    // Ends an unfinished last line first, or the hash would be glued to that line's value.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += newLine + "\n";
  }

  const std::string folder = Folder(path);
  if (!MakeFolders(folder)) {
    problem = "cannot make the folder " + folder;
    return false;
  }
  // The temporary file lies in the same folder because rename cannot move a file across file
  // systems. mkstemp replaces the X's in `temp` itself, so `temp` afterwards holds the real name
  // for rename and unlink.
  std::string temp = path + ".XXXXXX";
  int out = mkstemp(temp.data());
  if (out < 0) {
    problem = "cannot write beside " + path + ": " + ErrnoText(errno);
    return false;
  }
  bool ok = fchmod(out, 0600) == 0;
  size_t written = 0;
  // write may take only part of the text, so the loop goes on from `written`; a call interrupted
  // by a signal is repeated.
  while (ok && written < text.size()) {
    ssize_t n = write(out, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file.
  ok = ok && fsync(out) == 0;
  // Saved now because close and unlink may change errno.
  int error = errno;
  ok = close(out) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    // With `ok` still true it was the rename that failed, so its errno is the one to report.
    if (ok) error = errno;
    unlink(temp.c_str());
    problem = "cannot write " + path + ": " + ErrnoText(error);
    return false;
  }
  return true;
}

namespace {

// Calls `use` with cueweb's command line, whose options read into `line`.
template <typename Use>
auto WithCommandLine(CommandLine& line, std::string_view version, Use use) {
  using Line = ProgramCommandLine;
  // Makes the handler for an address option. It checks the text with ParseEndpoint but stores it
  // as written; ApplyCommandLine parses it again with the same default port. `into` is a reference
  // to the field in `line`, which must outlive the handler.
  auto endpoint = [](std::optional<std::string>& into, std::string_view name, int defaultPort,
                     std::string_view needs) {
    return [&into, name, defaultPort, needs](const std::string& value, Line& l) {
      if (!ParseEndpoint(value, defaultPort))
        return l.Wrong(std::string(name) + " needs " + std::string(needs));
      into = value;
      return Line::kGoOn;
    };
  };
  const ProgramOption options[] = {
      {"--settings", "FILE",
       "the settings; default cueweb.ini beside the program, else\n"
       "$XDG_CONFIG_HOME/cueweb/cueweb.ini",
       "a value",
       [&line](const std::string& value, Line&) {
         line.settingsPath = value;
         return Line::kGoOn;
       }},
      {"--server", "ADDR[:PORT]", "the broadcast server, instead of the settings'", "a value",
       endpoint(line.server, "--server", kDefaultPort, "ADDR or ADDR:PORT")},
      {"--listen", "ADDR:PORT", "where the page is served (default 127.0.0.1:8580)", "a value",
       endpoint(line.listen, "--listen", 0, "ADDR:PORT")},
      {"--set-password", "",
       "reads the password as one line from standard input (at least\n"
       "12 characters), stores its salted hash in the settings and ends",
       "",
       [&line](const std::string&, Line&) {
         line.setPassword = true;
         return Line::kGoOn;
       }},
  };
  ProgramCommandLine commandLine("cueweb", version,
                                 "Serves the remote's page to phone browsers and drives the "
                                 "broadcast server.",
                                 options);
  commandLine.SetSynopsis(
      "[--settings FILE] [--server ADDR[:PORT]] [--listen ADDR:PORT]\n"
      "       cueweb --set-password [--settings FILE]\n"
      "       cueweb --help | --version");
  return use(commandLine);
}

}  // namespace

// The check on --set-password runs after the whole parse, so the order of the options does not
// matter. It is skipped when Parse has already asked to end, and that status is returned as it is.
int ParseCommandLine(const std::vector<std::string>& args, CommandLine& line, std::ostream& out,
                     std::ostream& err, std::string_view version) {
  return WithCommandLine(line, version, [&](ProgramCommandLine& commandLine) {
    const int status = commandLine.Parse(args, out, err);
    if (status == ProgramCommandLine::kGoOn && line.setPassword && (line.server || line.listen))
      return commandLine.Wrong("--set-password takes --settings only");
    return status;
  });
}

// `unused` only gives the option handlers something to refer to; nothing is parsed.
std::string CommandLineUsage() {
  CommandLine unused;
  return WithCommandLine(unused, "", [](ProgramCommandLine& line) { return line.Usage(); });
}

// Only existence is tested, so a file beside the program is chosen even if it cannot be read.
std::string DefaultSettingsPath(const std::string& programFolder) {
  std::string beside =
      (programFolder.empty() ? std::string(".") : programFolder) + "/" + kSettingsFileName;
  if (access(beside.c_str(), F_OK) == 0) return beside;
  std::string config;
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and HOME is tried next. With
  // neither usable, the path beside the program is returned although no file is there.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0]) {
    config = std::string(home) + "/.config";
  } else {
    return beside;
  }
  return config + "/cueweb/" + kSettingsFileName;
}

// Call it after ReadRemoteIni. --server is applied before --listen is checked, so on false
// `settings` may already hold the new server.
bool ApplyCommandLine(const CommandLine& line, Settings& settings, std::string& problem) {
  if (line.server) {
    auto endpoint = ParseEndpoint(*line.server, kDefaultPort);
    // The shared settings keep the address in the ANSI code page, so a host that cannot be
    // converted is refused just like one that does not parse.
    auto ansi = endpoint ? codepage::Utf8ToAnsi(endpoint->host) : std::nullopt;
    if (!ansi) {
      problem = "--server " + *line.server + " is no address";
      return false;
    }
    settings.common.serverAddress = *ansi;
    // Without a port the file's (or 1580) stays.
    if (endpoint->portGiven) settings.common.port = endpoint->port;
  }
  if (line.listen) {
    auto endpoint = ParseEndpoint(*line.listen, 0);
    if (!endpoint) {
      problem = "--listen " + *line.listen + " is no ADDR:PORT";
      return false;
    }
    settings.listen = *endpoint;
  }
  return true;
}

}  // namespace cueweb
