// cueweb under load: 50 page users at once, each on its own kept connection
// from its own address, pressing player buttons back to back against the
// stand-in server; the time of each command (request sent to answer read),
// median and 99th percentile, against cuectl's one command alone (the
// program started, connected, command sent, left) measured in the same run.
// Usage: cueweb_bench [users] [commands per user]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_timing.h"
#include "cueweb/gateway.h"
#include "cueweb/password_hash.h"
#include "sim/bell_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Picks the nearest rank of the sorted values, without interpolating. With 200 values and p =
// 0.99, 0.99 * 199 + 0.5 = 197.51, so index 197, the third largest, is returned. At least one
// value is needed, since size() - 1 is unsigned.
double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// A page user: one kept connection from its own address of 127/8.
class User {
 public:
  User(int port, int number) : m_port(port) { m_source = "127.0.1." + std::to_string(number + 1); }
  ~User() {
    if (m_fd >= 0) close(m_fd);
  }

  // One request; the answer's body, or empty when the connection failed.
  std::string Request(const std::string& method, const std::string& target,
                      const std::string& body) {
    for (int round = 0; round < 2; ++round) {
      if (m_fd < 0 && !Connect()) return "";
      std::string head = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      if (!m_cookie.empty()) head += "Cookie: " + m_cookie + "\r\nX-CSRF-Token: " + m_csrf + "\r\n";
      head += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body;
      std::string answer;
      if (Send(head) && Receive(answer)) return answer;
      close(m_fd);  // the gateway ended a kept connection: once more on a new one
      m_fd = -1;
    }
    return "";
  }

  bool LogIn() {
    // Fifty logins at once are more checks than the gateway lets wait: those
    // told to come back (503, Retry-After) try again, as a person would.
    std::string answer;
    for (int round = 0; round < 20; ++round) {
      answer = Request("POST", "/api/login", "password=bench");
      if (m_lastHead.rfind("HTTP/1.1 503", 0) != 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    size_t cookie = m_lastHead.find("Set-Cookie: ");
    size_t csrf = answer.find("\"csrf\":\"");
    if (cookie == std::string::npos || csrf == std::string::npos) return false;
    m_cookie = m_lastHead.substr(cookie + 12, m_lastHead.find(';', cookie) - cookie - 12);
    m_csrf = answer.substr(csrf + 8, 32);
    return true;
  }

 private:
  bool Connect() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, m_source.c_str(), &local.sin_addr);
    bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(m_port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0) return true;
    close(m_fd);
    m_fd = -1;
    return false;
  }
  bool Send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  bool Receive(std::string& body) {
    std::string data;
    char buffer[4096];
    size_t end;
    while ((end = data.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      data.append(buffer, static_cast<size_t>(n));
    }
    m_lastHead = data.substr(0, end);
    size_t at = m_lastHead.find("Content-Length: ");
    size_t length =
        at == std::string::npos ? 0 : std::strtoul(m_lastHead.c_str() + at + 16, nullptr, 10);
    body = data.substr(end + 4);
    while (body.size() < length) {
      ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      body.append(buffer, static_cast<size_t>(n));
    }
    if (m_lastHead.find("Connection: close") != std::string::npos) {
      close(m_fd);
      m_fd = -1;
    }
    return true;
  }

  int m_port;
  int m_fd = -1;
  std::string m_source;
  std::string m_cookie;
  std::string m_csrf;
  std::string m_lastHead;
};

// The times of `users` users issuing `commands` commands each, all at once.
std::vector<double> Load(int port, int users, int commands, int& failures) {
  // Sized before the threads start and not resized afterwards, so each thread can append to its
  // own inner vector without a lock.
  std::vector<std::vector<double>> times(static_cast<size_t>(users));
  std::atomic<int> failed{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int u = 0; u < users; ++u) {
    // u is captured by value because the loop changes it while threads run; the rest is captured
    // by reference and outlives them, as they are joined below.
    threads.emplace_back([&, u] {
      User user(port, u);
      if (!user.LogIn()) ++failed;
      // Counted even after a failed login; otherwise the wait for all users would not end.
      ++ready;
      while (!go) std::this_thread::yield();
      for (int c = 0; c < commands; ++c) {
        // Cycles through 1 to 8, shifted by user: user 3 at command 6 sends 1 + 9 % 8 = 2. The
        // body is built before the clock starts.
        const std::string body = "argument=" + std::to_string(1 + (u + c) % 8);
        const auto start = Clock::now();
        std::string answer = user.Request("POST", "/api/player", body);
        times[static_cast<size_t>(u)].push_back(Ms(Clock::now() - start));
        // An empty answer from a broken connection lacks this text too, so it counts as a failure,
        // though its time is still kept.
        if (answer.find("命令已发送") == std::string::npos) ++failed;
      }
    });
  }
  while (ready < users) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  go = true;
  for (auto& t : threads) t.join();
  // Overwrites the caller's value, so main adds f to its own total after each call.
  failures = failed;
  std::vector<double> all;
  for (auto& t : times) all.insert(all.end(), t.begin(), t.end());
  return all;
}

// cuectl's one command alone: the program run, as a script or cron runs it.
std::vector<double> Cuectl(int serverPort, int runs) {
  std::vector<double> times;
  const std::string port = std::to_string(serverPort);
  for (int i = 0; i < runs; ++i) {
    const char* argv[] = {CUECTL_PROGRAM, "--host",       "127.0.0.1",  "--port", port.c_str(),
                          "--ini",        "/nonexistent", "play-pause", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    // Its note on stderr about the settings file would bury the figures.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, CUECTL_PROGRAM, &actions, nullptr, const_cast<char**>(argv), environ) !=
        0) {
      std::perror("cuectl");
      std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    times.push_back(Ms(Clock::now() - start));
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "cuectl failed\n");
      std::exit(1);
    }
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  const int users = argc > 1 ? std::atoi(argv[1]) : 50;
  const int commands = argc > 2 ? std::atoi(argv[2]) : 40;
  if (!cueweb::StartCrypto()) return 1;

  bellsim::Options options;
  options.storeUploads = false;
  bellsim::CBellServer server(options);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "bellsim: %s\n", error.c_str());
    return 1;
  }
  cueweb::GatewayConfig config;
  config.settings.listen = {"127.0.0.1", 0};
  config.settings.common.serverAddress = "127.0.0.1";
  config.settings.common.port = server.Port();
  config.settings.passwordHash = *cueweb::HashPassword("bench", cueweb::LeastCost());
  config.queue.maxWaiting = static_cast<size_t>(users) + 8;
  config.logLogins = false;  // fifty login lines a round would bury the figures
  cueweb::Gateway gateway(config);
  if (!gateway.Bind(error)) {
    std::fprintf(stderr, "cueweb: %s\n", error.c_str());
    return 1;
  }
  gateway.Start();

  // Baseline and load take turns, twice, so neither gets the quieter moment.
  std::vector<double> baseline, alone, loaded;
  int failures = 0;
  for (int round = 0; round < 2; ++round) {
    auto b = Cuectl(server.Port(), 100);
    baseline.insert(baseline.end(), b.begin(), b.end());
    int f = 0;
    auto a = Load(gateway.Port(), 1, 100, f);
    alone.insert(alone.end(), a.begin(), a.end());
    failures += f;
    auto l = Load(gateway.Port(), users, commands / 2, f);
    loaded.insert(loaded.end(), l.begin(), l.end());
    failures += f;
  }
  gateway.Stop();
  const double base = bench::Median(baseline);
  std::printf("  cuectl play-pause alone (program run):   median %.3f ms, p99 %.3f ms (%zu runs)\n",
              base, Percentile(baseline, 0.99), baseline.size());
  std::printf(
      "  cueweb, one page user:                   median %.3f ms, p99 %.3f ms, ratio %.2f\n",
      bench::Median(alone), Percentile(alone, 0.99), bench::Median(alone) / base);
  std::printf(
      "  cueweb, %d page users at once:           median %.3f ms, p99 %.3f ms, ratio %.2f "
      "(goal <= 2 at the median)\n",
      users, bench::Median(loaded), Percentile(loaded, 0.99), bench::Median(loaded) / base);
  std::printf("  commands that failed: %d of %zu\n", failures, alone.size() + loaded.size());
  return failures == 0 ? 0 : 1;
}
