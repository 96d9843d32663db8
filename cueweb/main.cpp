// cueweb: the broadcast server's remote for phone browsers (gateway.h).
#include <signal.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cueweb/gateway.h"
#include "cueweb/password_hash.h"
#include "cueweb/web_settings.h"
#include "settings/file_locations.h"

namespace {

using namespace cueweb;

// One line from standard input, without echo on a terminal.
bool ReadPasswordLine(std::string& password) {
  const bool terminal = isatty(STDIN_FILENO);
  termios saved{};
  if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
    std::cerr << "New password: " << std::flush;
    termios quiet = saved;
    // Only the echo is switched off; the terminal still delivers whole lines, so backspace keeps
    // working.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  password.clear();
  char c;
  bool ended = false;
  // Reading one byte at a time leaves whatever follows the newline unread on standard input.
  while (read(STDIN_FILENO, &c, 1) == 1) {
    if (c == '\n') {
      ended = true;
      break;
    }
    // Longer than any password: read no further, refuse it below.
    if (password.size() > kMaxPasswordBytes) break;
    password += c;
  }
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << "\n";
  }
  // A line ending in CR LF leaves its CR here, which is not part of the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  // Input that ends without a newline still counts if it held any characters. An empty line also
  // returns true, and SetPassword refuses it.
  return ended || !password.empty();
}

// Returns the program's exit status: 2 when the password is missing or refused, 1 when hashing or
// writing fails, 0 once the hash is stored.
int SetPassword(const std::string& path) {
  std::string password;
  if (!ReadPasswordLine(password) || password.empty()) {
    std::cerr << "cueweb: no password given (one line on standard input)\n";
    return 2;
  }
  if (auto refused = NewPasswordProblem(password)) {
    sodium_memzero(password.data(), password.size());
    std::cerr << "cueweb: " << *refused << "; " << path << " is unchanged\n";
    return 2;
  }
  auto hash = HashPassword(password);
  // Wiped before the hash is looked at, so the failure paths below leave no plain password in this
  // buffer either.
  sodium_memzero(password.data(), password.size());
  std::string problem;
  if (!hash) {
    std::cerr << "cueweb: the password could not be hashed (out of memory?)\n";
    return 1;
  }
  if (!WritePasswordHash(path, *hash, problem)) {
    std::cerr << "cueweb: " << problem << "\n";
    return 1;
  }
  std::cout << "cueweb: the password's hash is stored in " << path << "\n";
  return 0;
}

bool IsLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

// Settings are built up in layers: the settings file, then the remote's ini, then the command
// line, applied last. Only then are the hash and the certificate files looked at, so they are
// judged by their final values. The gateway runs on its own thread while this one waits for a stop
// signal.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine line;
  if (const int status = ParseCommandLine(args, line, std::cout, std::cerr, CUE_VERSION);
      status != ProgramCommandLine::kGoOn)
    return status;
  std::string problem;
  // Must come before the branch that sets a password, since that one already hashes.
  if (!StartCrypto()) {
    std::cerr << "cueweb: the crypto library cannot start (no random source)\n";
    return 1;
  }
  const std::string path = line.settingsPath.empty()
                               ? DefaultSettingsPath(file_locations::ProgramFolder())
                               : line.settingsPath;
  // Ends here without reading the settings or opening a port.
  if (line.setPassword) return SetPassword(path);

  GatewayConfig config;
  const char* const utf8Note = " is read as UTF-8 (the programs write GBK)\n";
  // A missing file is not fatal; the program goes on with the defaults.
  if (!ReadSettings(path, config.settings)) {
    std::cerr << "cueweb: no settings file " << path << "; built-in settings\n";
  } else if (config.settings.common.readAsUtf8) {
    std::cerr << "cueweb: " << path << utf8Note;
  }
  for (const std::string& p : config.settings.problems)
    std::cerr << "cueweb: " << path << ": " << p << "\n";
  if (auto remote = ReadRemoteIni(config.settings, file_locations::ProgramFolder())) {
    std::cerr << "cueweb: track names and server from " << *remote << "\n";
    if (config.settings.remoteIniReadAsUtf8) std::cerr << "cueweb: " << *remote << utf8Note;
  } else if (!config.settings.remoteIniFile.empty()) {
    std::cerr << "cueweb: " << config.settings.remoteIniFile << " (遥控设置文件) cannot be read\n";
  }
  if (!ApplyCommandLine(line, config.settings, problem)) {
    std::cerr << "cueweb: " << problem << "\n" << CommandLineUsage();
    return 2;
  }
  // Not fatal either: the page is still served, but logins fail.
  if (!IsUsableHash(config.settings.passwordHash, problem))
    std::cerr << "cueweb: " << problem << ": nobody can log in until it is set\n";

  TlsContext tls;
  // A reference into config, so it must not be used once config is moved into the gateway below.
  const Settings& s = config.settings;
  if (!s.certFile.empty() || !s.keyFile.empty()) {
    // One file without the other stops the program instead of quietly falling back to plain HTTP.
    if (s.certFile.empty() || s.keyFile.empty()) {
      std::cerr << "cueweb: HTTPS needs both 证书文件 and 私钥文件 in " << path << "\n";
      return 1;
    }
    tls = MakeTlsContext(s.certFile, s.keyFile, problem);
    if (!tls) {
      std::cerr << "cueweb: " << problem << "\n";
      return 1;
    }
  } else if (!IsLoopback(s.listen.host)) {
    std::cerr << "cueweb: warning: plain HTTP on " << s.listen.host
              << ": the password crosses the network readable; set 证书文件 and 私钥文件\n";
  }

  // SIGINT and SIGTERM end the program; every thread leaves them to sigwait.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Has to happen before the gateway starts its thread, because new threads inherit the mask; a
  // thread with these signals unblocked could take one and end the process without Stop.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the browser has closed then fails with an error instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);

  Gateway gateway(std::move(config), std::move(tls));
  if (!gateway.Bind(problem)) {
    std::cerr << "cueweb: " << problem << "\n";
    return 1;
  }
  const ServerTarget& target = gateway.Exchanges().Target();
  // Printed after Bind, so that with port 0 the address can show the port actually taken.
  std::cout << "cueweb: open " << gateway.Url() << " (broadcast server " << target.host << ":"
            << target.port << ")" << std::endl;
  gateway.Start();
  int signal = 0;
  // Blocks until SIGINT or SIGTERM arrives; one sent since the mask was set is still pending and
  // is taken at once.
  sigwait(&stopSignals, &signal);
  std::cout << "cueweb: stopping" << std::endl;
  gateway.Stop();
  return 0;
}
