// Link figures on 127.0.0.1:
//  - upload of a 64 MiB file through CControlLink::UploadFile (1000-byte
//    pieces) against a plain socket copy of the same file in 1 MiB writes,
//    both timed until the receiver has every byte;
//  - a status exchange that brings a song list of 10,000 entries, against
//    reading the same reply bytes from a socket with one big recv loop;
//  - 400 mixed operations (command, status, switch) on one connection to
//    the stand-in server: milliseconds per operation.
// Usage: bench_link [upload MiB] [runs]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/bench_timing.h"
#include "link/control_link.h"
#include "sim/bell_server.h"
#include "tests/support/wire_send.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::Median;

bool ReadExactly(int fd, void* data, size_t size) {
  auto p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = recv(fd, p, size, 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool Drain(int fd, uint64_t size) {
  static thread_local std::vector<char> buffer(1 << 20);
  while (size > 0) {
    ssize_t n = recv(fd, buffer.data(), std::min<uint64_t>(size, buffer.size()), 0);
    if (n <= 0) return false;
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

using wire::Le32;
using wire::SendAll;

// A server on 127.0.0.1 that takes uploads into nothing, answers status
// queries with a fixed reply, and counts what it has taken.
class Sink {
 public:
  explicit Sink(std::string statusReply) : m_statusReply(std::move(statusReply)) {
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 8) != 0) {
      std::perror("listen");
      std::exit(1);
    }
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    std::thread([this] { Accept(); }).detach();
  }

  int Port() const { return m_port; }

  // Waits until `count` uploads (or plain copies) have been taken in full.
  void WaitTaken(uint64_t count) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_taken >= count; });
  }

  // Tells the sink how many bytes the next plain copy brings.
  void ExpectPlain(uint64_t bytes) { m_plainBytes = bytes; }

 private:
  void Accept() {
    for (;;) {
      int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) std::thread([this, fd] { Serve(fd); }).detach();
    }
  }

  void Taken() {
    {
      std::lock_guard lock(m_mutex);
      ++m_taken;
    }
    m_changed.notify_all();
  }

  void Serve(int fd) {
    char first[4];
    if (!ReadExactly(fd, first, 4)) return (void)close(fd);
    if (std::memcmp(first, "TOLQ", 4) != 0) {
      // A plain copy: the 4 bytes are its start.
      if (Drain(fd, m_plainBytes - 4)) Taken();
      close(fd);
      return;
    }
    SendAll(fd, "OK");
    for (;;) {
      unsigned char head[3];
      if (!ReadExactly(fd, head, 3)) break;
      if (head[0] == 'U') {
        unsigned char number[4];
        if (!ReadExactly(fd, number, 4) || !Drain(fd, wire::GetLe32(number))) break;
        SendAll(fd, "K");
        if (!ReadExactly(fd, number, 4) || !Drain(fd, wire::GetLe32(number))) break;
        Taken();
      } else if (head[0] == 'G') {
        SendAll(fd, m_statusReply);
      } else {
        break;  // "QQQ"
      }
    }
    close(fd);
  }

  std::string m_statusReply;
  int m_listener = -1;
  int m_port = 0;
  std::atomic<uint64_t> m_plainBytes{0};
  std::mutex m_mutex;
  std::condition_variable m_changed;
  uint64_t m_taken = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const uint64_t uploadMiB = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const uint64_t fileBytes = uploadMiB << 20;

  // The 10,000-entry song list: current 0, then each entry with its NUL.
  constexpr int kEntries = 10000;
  std::string statusReply = Le32(0) + Le32(kEntries);
  for (int i = 0; i < kEntries; ++i) {
    // "第N首歌曲.mp3" in code page 936
    std::string entry = "\xB5\xDA" + std::to_string(i + 1) + "\xCA\xD7\xB8\xE8\xC7\xFA.mp3";
    entry += '\0';
    statusReply += Le32(static_cast<uint32_t>(entry.size())) + entry;
  }
  Sink sink(statusReply);

  // The file to send, in the page cache.
  char path[] = "/tmp/bench_link_XXXXXX";
  int fileFd = mkstemp(path);
  {
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + i / 977);
    for (uint64_t written = 0; written < fileBytes; written += block.size()) {
      if (write(fileFd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
        std::perror("write");
        return 1;
      }
    }
  }

  CControlLink link;
  if (link.Connect("127.0.0.1", sink.Port()) != ConnectOutcome::Connected) {
    std::fprintf(stderr, "cannot connect to the sink\n");
    return 1;
  }

  std::vector<double> linkRates;
  std::vector<double> plainRates;
  uint64_t linkTaken = 0;
  uint64_t allTaken = 0;
  std::vector<char> chunk(1 << 20);
  for (int run = 0; run < runs; ++run) {
    // Through the link.
    UploadFilePtr file(std::fopen(path, "rb"));
    auto start = Clock::now();
    UploadOutcome outcome = link.UploadFile(std::move(file), "bench.mp3");
    sink.WaitTaken(++allTaken);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (outcome != UploadOutcome::Done) {
      std::fprintf(stderr, "upload failed\n");
      return 1;
    }
    ++linkTaken;
    linkRates.push_back(static_cast<double>(fileBytes) / (1 << 20) / seconds);

    // Plain copy: read 1 MiB, write 1 MiB, on a fresh connection.
    sink.ExpectPlain(fileBytes);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(sink.Port()));
    int in = open(path, O_RDONLY | O_CLOEXEC);
    start = Clock::now();
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      std::perror("connect");
      return 1;
    }
    for (;;) {
      ssize_t n = read(in, chunk.data(), chunk.size());
      if (n <= 0) break;
      if (!SendAll(fd, std::string_view(chunk.data(), static_cast<size_t>(n)))) return 1;
    }
    sink.WaitTaken(++allTaken);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    close(in);
    close(fd);
    plainRates.push_back(static_cast<double>(fileBytes) / (1 << 20) / seconds);
  }
  unlink(path);
  close(fileFd);

  const double linkRate = Median(linkRates);
  const double plainRate = Median(plainRates);
  std::printf("upload of %llu MiB, median of %d runs:\n",
              static_cast<unsigned long long>(uploadMiB), runs);
  std::printf("  CControlLink::UploadFile (1000-byte pieces): %8.1f MiB/s\n", linkRate);
  std::printf("  plain socket copy (1 MiB writes):            %8.1f MiB/s\n", plainRate);
  std::printf("  ratio link / plain:                          %8.2f\n", linkRate / plainRate);

  // Status exchanges, with two handlers: one that counts the entries and
  // their bytes (the exchange itself), and one that keeps them as a song
  // list would at this level, their bytes one after another and where each
  // ends.
  struct SongList {
    std::string bytes;
    std::vector<uint32_t> ends;
    size_t size() const { return ends.size(); }
  } songs;
  songs.bytes.reserve(statusReply.size());
  songs.ends.reserve(kEntries);
  StatusHandlers keep;
  keep.entriesBegin = [&](int32_t) {
    songs.bytes.clear();
    songs.ends.clear();
  };
  keep.entries = [&](std::span<const std::string_view> run) {
    for (std::string_view e : run) {
      songs.bytes += e;
      songs.ends.push_back(static_cast<uint32_t>(songs.bytes.size()));
    }
  };
  size_t counted = 0, countedBytes = 0;
  StatusHandlers count;
  count.entriesBegin = [&](int32_t) { counted = countedBytes = 0; };
  count.entries = [&](std::span<const std::string_view> run) {
    counted += run.size();
    for (std::string_view e : run) countedBytes += e.size();
  };
  // The same reply bytes read by a plain client: the query, then one recv
  // loop into a big buffer until every byte is there. The two take turns,
  // so both see the same machine load.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(sink.Port()));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    char ok[2];
    SendAll(fd, "TOLQ");
    if (!ReadExactly(fd, ok, 2)) return 1;
  }
  std::vector<char> big(statusReply.size() + 4096);
  std::vector<double> countTimes, keepTimes, rawTimes;
  const int exchanges = 100;
  for (int i = 0; i < exchanges + 3; ++i) {
    auto timed = [&](const StatusHandlers& handlers, auto got, std::vector<double>& times) {
      auto start = Clock::now();
      StatusOutcome outcome = link.QueryStatus(kEntries, handlers);
      double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (outcome != StatusOutcome::Done || got() != kEntries) {
        std::fprintf(stderr, "status exchange failed\n");
        std::exit(1);
      }
      if (i >= 3) times.push_back(ms);  // the first few warm up
    };
    timed(
        count, [&] { return counted; }, countTimes);
    timed(
        keep, [&] { return songs.size(); }, keepTimes);

    auto start = Clock::now();
    SendAll(fd, std::string("G\x10\x27", 3));
    size_t got = 0;
    while (got < statusReply.size()) {
      ssize_t n = recv(fd, big.data() + got, big.size() - got, 0);
      if (n <= 0) return 1;
      got += static_cast<size_t>(n);
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (i >= 3) rawTimes.push_back(ms);
  }
  SendAll(fd, "QQQ");
  close(fd);
  std::printf("status exchange of %d entries (%zu reply bytes), %d exchanges each:\n", kEntries,
              statusReply.size(), exchanges);
  const double raw = Median(rawTimes);
  std::printf("  one big recv loop:                          median %.3f ms\n", raw);
  std::printf(
      "  QueryStatus, entries counted:               median %.3f ms, ratio %.2f (goal <= 2)\n",
      Median(countTimes), Median(countTimes) / raw);
  std::printf("  QueryStatus, entries kept in one buffer:    median %.3f ms, ratio %.2f\n",
              Median(keepTimes), Median(keepTimes) / raw);
  link.Leave();

  // Mixed operations on one connection to the stand-in server.
  bellsim::Options options;
  options.storeUploads = false;
  bellsim::CBellServer server(options);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "bellsim: %s\n", error.c_str());
    return 1;
  }
  CControlLink mixed;
  if (mixed.Connect("127.0.0.1", server.Port()) != ConnectOutcome::Connected) return 1;
  constexpr int kOperations = 400;
  StatusHandlers ignore;
  auto start = Clock::now();
  for (int i = 0; i < kOperations; ++i) {
    bool ok = true;
    switch (i % 3) {
      case 0:
        ok = mixed.SendCommand(PlayerControl, VolumeUp) == SendOutcome::Sent;
        break;
      case 1:
        ok = mixed.QueryStatus(0, ignore) == StatusOutcome::Done;
        break;
      case 2:
        ok = mixed.SwitchSchedule(i % 2) == SwitchOutcome::Done;
        break;
    }
    if (!ok) {
      std::fprintf(stderr, "mixed operation %d failed\n", i);
      return 1;
    }
  }
  double totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  mixed.Leave();
  std::printf("%d mixed operations (command, status, switch) on one connection to bellsim:\n",
              kOperations);
  std::printf("  %.1f ms in all, %.3f ms per operation (goal <= 1 ms)\n", totalMs,
              totalMs / kOperations);
  return 0;
}
