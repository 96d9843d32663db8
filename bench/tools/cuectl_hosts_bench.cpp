// cuectl with many servers at once: one command to 100 stand-in servers on
// 127.0.0.1, against the same command to one server alone, in the same run;
// and ten servers of which one holds its greeting's reply for 5 s, against
// that stall alone. The cuectl program runs as a process of its own each
// time, as a user runs it.
//
//   cuectl_hosts_bench CUECTL [RUNS]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_timing.h"
#include "sim/bell_server.h"

namespace {

// Runs `args` with its output thrown away; its exit status.
int Run(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double TimedRun(const std::vector<std::string>& args, bool& ok) {
  const auto start = std::chrono::steady_clock::now();
  ok = Run(args) == 0 && ok;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// A server that takes the greeting, waits `stallMs`, then answers "OK" and
// reads the rest of the connection; one connection at a time.
class StallingServer {
 public:
  explicit StallingServer(int stallMs) : m_stallMs(stallMs) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(m_listener, 4);
    socklen_t length = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~StallingServer() {
    shutdown(m_listener, SHUT_RDWR);
    close(m_listener);
    m_thread.join();
  }
  int Port() const { return m_port; }

 private:
  void Serve() {
    for (;;) {
      int fd = accept(m_listener, nullptr, nullptr);
      if (fd < 0) return;
      char buffer[256];
      size_t got = 0;
      while (got < 4) {
        ssize_t n = read(fd, buffer, 4 - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(m_stallMs));
      if (write(fd, "OK", 2) == 2) {
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
      }
      close(fd);
    }
  }
  int m_listener = -1;
  int m_port = 0;
  int m_stallMs;
  std::thread m_thread;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: cuectl_hosts_bench CUECTL [RUNS]\n");
    return 2;
  }
  const std::string cuectl = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  constexpr int kHosts = 100;

  std::vector<std::unique_ptr<bellsim::CBellServer>> servers;
  for (int i = 0; i < kHosts; ++i) {
    bellsim::Options options;
    options.port = 0;
    options.historyLimit = 100;
    servers.push_back(std::make_unique<bellsim::CBellServer>(options));
    std::string error;
    if (!servers.back()->Start(&error)) {
      std::fprintf(stderr, "cuectl_hosts_bench: %s\n", error.c_str());
      return 1;
    }
  }
  char folder[] = "/tmp/cuectl_hosts_bench_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string hostsFile = std::string(folder) + "/hosts";
  {
    std::ofstream hosts(hostsFile);
    for (const auto& server : servers) hosts << "127.0.0.1:" << server->Port() << "\n";
  }
  const std::string one = "127.0.0.1:" + std::to_string(servers[0]->Port());
  const std::string ini = std::string(folder) + "/no Remote.ini";

  bool ok = true;
  std::vector<double> oneMs, allMs;
  Run({cuectl, "--ini", ini, "--host", one, "status"});  // warm the file cache
  for (int i = 0; i < runs; ++i) {
    oneMs.push_back(TimedRun({cuectl, "--ini", ini, "--host", one, "status"}, ok));
    allMs.push_back(TimedRun({cuectl, "--ini", ini, "--hosts", hostsFile, "status"}, ok));
  }
  const double o = bench::Median(oneMs), a = bench::Median(allMs);
  std::printf(
      "status to %d servers at once (median of %d): %.1f ms, one server alone %.1f ms, ratio "
      "%.2f (one after the other would be about %d x)\n",
      kHosts, runs, a, o, a / o, kHosts);

  // Nine servers answering at once and one holding its greeting 5 s.
  constexpr int kStallMs = 5000;
  StallingServer stalling(kStallMs);
  std::vector<std::string> args = {cuectl, "--ini", ini, "--host",
                                   "127.0.0.1:" + std::to_string(stalling.Port())};
  for (int i = 0; i < 9; ++i) {
    args.push_back("--host");
    args.push_back("127.0.0.1:" + std::to_string(servers[i]->Port()));
  }
  args.push_back("next");
  const double stalledMs = TimedRun(args, ok);
  std::printf(
      "next to 10 servers, one holding its greeting %d ms: %.1f ms, ratio %.2f to the stall "
      "alone\n",
      kStallMs, stalledMs, stalledMs / kStallMs);

  std::remove(hostsFile.c_str());
  rmdir(folder);
  if (!ok) {
    std::fprintf(stderr, "cuectl_hosts_bench: a cuectl run failed\n");
    return 1;
  }
  return 0;
}
