#include "tools/cuectl_hosts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

namespace cuectl_hosts {
namespace {

// More servers than this are served in turns by this many threads.
constexpr size_t kMaxWorkers = 128;
// A hosts file is a short list typed by hand; anything bigger is a mistake.
constexpr long kMaxHostsFileBytes = 1 << 20;

// The result points into the caller's text, so it must not outlive it. Stripping "\r" lets files
// with CRLF line ends work.
std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r\v\f";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Writes `text` with every line prefixed by `prefix` and a tab.
void WritePrefixed(std::ostream& stream, const std::string& prefix, const std::string& text) {
  // With prefix "h", "a\n\nb" becomes "h\ta", "h\t" and "h\tb": empty lines are kept and a missing
  // last newline is added. Empty text writes nothing.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    stream << prefix << '\t';
    stream.write(text.data() + start, static_cast<std::streamsize>(end - start));
    stream << '\n';
    start = end + 1;
  }
  stream.flush();
}

}  // namespace

bool ParseAddress(std::string_view text, HostAddress& address, std::string& problem) {
  const std::string given(text);
  if (text.find_first_of(" \t\r\n\v\f") != std::string_view::npos) {
    problem = "\"" + given + "\" is no server address";
    return false;
  }
  if (text.starts_with('[') || std::count(text.begin(), text.end(), ':') > 1) {
    // Only a text that is an IPv6 address (bare or in brackets, with a
    // port after them) is called one; "127.0.0.1:80:80" is a typing slip.
    std::string_view inner = text;
    if (text.starts_with('[')) {
      const size_t close = text.find(']');
      const bool portOrEnd =
          close != std::string_view::npos && (close + 1 == text.size() || text[close + 1] == ':');
      inner = portOrEnd ? text.substr(1, close - 1) : std::string_view();
    }
    in6_addr ip6{};
    if (!inner.empty() && inet_pton(AF_INET6, std::string(inner).c_str(), &ip6) == 1) {
      problem = given + ": IPv6 addresses are not supported; give an IPv4 address or a host name";
    } else {
      problem = given + ": malformed address; give ADDR or ADDR:PORT (an IPv4 address or a " +
                "host name, then a port from 1 to 65535)";
    }
    return false;
  }
  std::string_view host = text;
  int port = 0;
  if (size_t colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    std::string_view digits = text.substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port < 1 ||
        port > 65535) {
      problem = given + ": the port must be a number from 1 to 65535";
      return false;
    }
  }
  if (host.empty()) {
    problem = "\"" + given + "\" has no address";
    return false;
  }
  address = {given, std::string(host), port};
  return true;
}

// Appends to `hosts`. When a line is refused, the addresses above it have already been added, so
// the list is complete only after true.
bool ReadHostsFile(const std::string& path, std::vector<HostAddress>& hosts, std::string& problem) {
  // Opened like an upload: a regular file only, and a FIFO never holds us.
  UploadFileOpen opened = OpenUploadFile(path);
  if (!opened) {
    problem = "--hosts " + path + ": " + opened.Reason();
    return false;
  }
  std::string content;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, opened.file.get())) > 0) {
    content.append(buffer, n);
    // Checked after each block, so an oversized file costs little more memory than the limit.
    if (content.size() > static_cast<size_t>(kMaxHostsFileBytes)) {
      problem = "--hosts " + path + ": the file is too big for a list of servers";
      return false;
    }
  }
  // fread returns 0 at the end of the file and on an error alike; only ferror tells them apart.
  if (std::ferror(opened.file.get())) {
    problem = "--hosts " + path + ": cannot be read";
    return false;
  }
  const size_t before = hosts.size();
  std::string_view rest(content);
  int lineNumber = 0;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    ++lineNumber;
    line = Trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    HostAddress address;
    std::string why;
    if (!ParseAddress(line, address, why)) {
      problem = "--hosts " + path + " line " + std::to_string(lineNumber) + ": " + why;
      return false;
    }
    hosts.push_back(std::move(address));
  }
  // Compared with the earlier size because `hosts` may have held entries before the call.
  if (hosts.size() == before) {
    problem = "--hosts " + path + " lists no server";
    return false;
  }
  return true;
}

UploadSnapshot::~UploadSnapshot() {
  if (m_fd >= 0) close(m_fd);
}

UploadSnapshot::UploadSnapshot(UploadSnapshot&& other) noexcept : m_fd(other.m_fd) {
  // -1 marks the source as empty, so its destructor does not close the descriptor that now belongs
  // here.
  other.m_fd = -1;
}

UploadSnapshot& UploadSnapshot::operator=(UploadSnapshot&& other) noexcept {
  // Without this test, a self-move would close the descriptor and lose the copy.
  if (this != &other) {
    if (m_fd >= 0) close(m_fd);
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

// Reads from the current position and neither rewinds nor closes `file`. On an early return the
// destructor of `snapshot` releases the partial copy.
std::optional<UploadSnapshot> UploadSnapshot::Take(std::FILE* file, std::string& problem) {
  // An anonymous in-memory file: a regular file whose length the upload can
  // announce, fixed once copied, whatever happens to the original meanwhile.
  UploadSnapshot snapshot;
  snapshot.m_fd = memfd_create("cuectl-upload", MFD_CLOEXEC);
  if (snapshot.m_fd < 0) {
    problem = std::string("cannot hold the file in memory: ") + std::strerror(errno);
    return std::nullopt;
  }
  char buffer[64 * 1024];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    const char* p = buffer;
    while (n > 0) {
      // write may take fewer bytes than asked: after 40000 of 65536, the loop goes on with the
      // remaining 25536.
      ssize_t written = write(snapshot.m_fd, p, n);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        problem = std::string("cannot hold the file in memory: ") + std::strerror(errno);
        return std::nullopt;
      }
      p += written;
      n -= static_cast<size_t>(written);
    }
  }
  if (std::ferror(file)) {
    problem = "the file cannot be read";
    return std::nullopt;
  }
  return snapshot;
}

UploadFilePtr UploadSnapshot::Open() const {
  if (m_fd < 0) return nullptr;
  // Opening the descriptor's /proc entry gives a reader with an offset of
  // its own (dup would share one between all the servers' uploads).
  const std::string path = "/proc/self/fd/" + std::to_string(m_fd);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "rb");
  // fdopen takes over the descriptor only when it succeeds.
  if (!file) {
    close(fd);
    return nullptr;
  }
  return UploadFilePtr(file);
}

int RunOnHosts(const std::vector<HostAddress>& hosts, const RunOne& runOne, std::ostream& out,
               std::ostream& err) {
  std::atomic<size_t> next{0};
  std::atomic<bool> allSucceeded{true};
  // Each server's output waits until every server before it in the list
  // has been written, so the output follows the list whichever answers first.
  struct Output {
    bool done = false;
    std::string out, err;
  };
  std::vector<Output> outputs(hosts.size());
  size_t written = 0;
  std::mutex outputMutex;
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < hosts.size();) {
      const HostAddress& address = hosts[i];
      std::ostringstream hostOut, hostErr;
      int code;
      try {
        code = runOne(address, hostOut, hostErr);
      } catch (const std::exception& e) {
        hostErr << "cuectl: " << e.what() << "\n";
        code = 1;
      }
      if (code != 0) allSucceeded = false;
      std::lock_guard<std::mutex> lock(outputMutex);
      outputs[i] = {true, hostOut.str(), hostErr.str()};
      for (; written < outputs.size() && outputs[written].done; ++written) {
        WritePrefixed(out, hosts[written].given, outputs[written].out);
        WritePrefixed(err, hosts[written].given, outputs[written].err);
        outputs[written] = {true, {}, {}};
      }
    }
  };
  std::vector<std::thread> workers;
  const size_t wanted = std::min(hosts.size(), kMaxWorkers);
  for (size_t i = 0; i < wanted; ++i) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads already started share the rest
    }
  }
  if (workers.empty()) work();
  for (auto& worker : workers) worker.join();
  return allSucceeded ? 0 : 1;
}

}  // namespace cuectl_hosts
