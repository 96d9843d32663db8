/*
 * Reads a regular file into a string under a byte bound: the size from fstat only refuses early
 * and sizes the first buffer, while the read loop finds the real length, growing the buffer until
 * end of file, an error or the bound.
 */
#include "platform/files/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

SmallFile ReadSmallFile(const std::string& path, size_t maxBytes, OverBound overBound) {
  SmallFile file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    file.problem = SmallFile::Problem::CannotOpen;
    file.error = errno;
    return file;
  }
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    file.problem = SmallFile::Problem::NotRegularFile;
    return file;
  }
  const bool refuse = overBound == OverBound::Refuse;
  if (refuse && static_cast<unsigned long long>(info.st_size) > maxBytes) {
    file.problem = SmallFile::Problem::TooLarge;
    return file;
  }
  // Read as it comes (a file may grow or shrink while it is read); one byte
  // past the bound tells a file that grew over it.
  const size_t want = refuse ? maxBytes + 1 : maxBytes;
  file.bytes.resize(std::min(static_cast<size_t>(info.st_size), want));
  size_t got = 0;
  for (;;) {
    // A full buffer does not prove the end: with a bound of 1000, a 100-byte file's buffer grows
    // from 100 to 1001 here, and the next read returns 0.
    if (got == file.bytes.size()) {
      if (got >= want) break;
      file.bytes.resize(std::min(want, std::max<size_t>(got * 2, 64 * 1024)));
    }
    const ssize_t n = ::read(fd, file.bytes.data() + got, file.bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      file.problem = SmallFile::Problem::CannotRead;
      file.error = errno;
      break;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  file.bytes.resize(got);
  if (refuse && got > maxBytes) {
    file.problem = SmallFile::Problem::TooLarge;
    file.bytes.clear();
  }
  return file;
}
