// cuectl against many servers at once: a district runs one server per
// school, and one command goes to all of them. Each server gets its own
// link on its own thread, so the whole run takes about as long as the
// slowest server; its output lines come back prefixed by its address as the
// user gave it and a tab, one server's lines together.
#pragma once

#include <cstdio>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/upload_file.h"

namespace cuectl_hosts {

// One server as given on the command line or in a hosts file.
struct HostAddress {
  std::string given;  // the text as the user wrote it: the output's prefix
  std::string host;   // dotted IPv4 address or host name
  int port = 0;       // 0: the port of --port or the settings
};

// Parses ADDR or ADDR:PORT. False with `problem` set for an empty address,
// a port that is no number from 1 to 65535, an IPv6 address (the link
// speaks IPv4 only, so "[::1]:1580" is refused here rather than failing at
// connect time), or a text of neither form ("127.0.0.1:80:80").
bool ParseAddress(std::string_view text, HostAddress& address, std::string& problem);

// Reads a hosts file: one address a line, blank lines skipped, "#" starts a
// comment that runs to the line's end. False with `problem` set when the
// file cannot be read, is not a regular file or too big, holds a bad
// address, or holds none.
bool ReadHostsFile(const std::string& path, std::vector<HostAddress>& hosts, std::string& problem);

// The content of an upload read once, for every server to get the same
// bytes: a private in-memory copy taken when the run starts, which each
// server's upload reads through a descriptor of its own.
class UploadSnapshot {
 public:
  UploadSnapshot() = default;
  ~UploadSnapshot();
  UploadSnapshot(UploadSnapshot&& other) noexcept;
  UploadSnapshot& operator=(UploadSnapshot&& other) noexcept;
  UploadSnapshot(const UploadSnapshot&) = delete;
  UploadSnapshot& operator=(const UploadSnapshot&) = delete;

  // Copies what is left of `file` (open for reading). nullopt with `problem`
  // set when the copy cannot be made.
  static std::optional<UploadSnapshot> Take(std::FILE* file, std::string& problem);
  // A new reader of the copy, at its start; empty when none can be opened.
  UploadFilePtr Open() const;

 private:
  int m_fd = -1;
};

// What one server's run does: the single-server cuectl with its own output
// streams. Returns that run's exit status.
using RunOne = std::function<int(const HostAddress& address, std::ostream& out, std::ostream& err)>;

// Runs `runOne` for every address concurrently. Each server's output is
// written once it and every server before it in `hosts` have finished, so
// the servers' output follows the list, with every line prefixed by its
// address as given and a tab (its error lines to `err`, the same way).
// Returns 0 when every run returned 0, 1 otherwise.
int RunOnHosts(const std::vector<HostAddress>& hosts, const RunOne& runOne, std::ostream& out,
               std::ostream& err);

}  // namespace cuectl_hosts
