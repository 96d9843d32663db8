/*
 * Keeps bytes in a nameless temporary file that vanishes when the destructor closes it. Open must
 * succeed before Write, which appends at the file's own offset, while Read follows m_readAt from
 * the start, so no rewind is needed between them.
 */
#include "cueweb/body_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace cueweb {

BodySpool::~BodySpool() {
  if (m_fd >= 0) close(m_fd);
}

bool BodySpool::Open(const std::string& folder, std::string& problem) {
  m_fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Kernels that do not know O_TMPFILE answer EISDIR, so that error also leads to the named file.
  if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = folder + "/cueweb-upload-XXXXXX";
    m_fd = mkostemp(name.data(), O_CLOEXEC);
    if (m_fd >= 0) unlink(name.c_str());
  }
  if (m_fd < 0) {
    problem = "no temporary file in " + folder + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool BodySpool::Write(const char* data, size_t size) {
  while (size > 0) {
    // write may take fewer bytes than offered; the loop goes on with the rest.
    ssize_t n = ::write(m_fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool BodySpool::Read(char* data, size_t size) {
  while (size > 0) {
    // pread leaves the write offset alone.
    ssize_t n = pread(m_fd, data, size, static_cast<off_t>(m_readAt));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    m_readAt += static_cast<size_t>(n);
  }
  return true;
}

std::string SpoolFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp");
}

}  // namespace cueweb
