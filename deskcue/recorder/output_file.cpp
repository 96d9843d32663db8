#include "deskcue/recorder/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

int OutputFile::OpenForWriting(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  // A new file each time: an old one of that name (or a link there) goes first.
  unlink(name.constData());
  return open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

std::unique_ptr<OutputFile> OutputFile::Create(const QString& path) {
  const int fd = OpenForWriting(path);
  if (fd < 0) return nullptr;
  return std::unique_ptr<OutputFile>(new OutputFile(fd));
}

OutputFile::~OutputFile() {
  if (m_fd >= 0) close(m_fd);
}

ssize_t OutputFile::WriteSomeAt(uint64_t offset, const void* data, size_t n) {
  return pwrite(m_fd, data, n, off_t(offset));
}

bool OutputFile::WriteAllAt(uint64_t offset, const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t done = WriteSomeAt(offset, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    p += done;
    offset += uint64_t(done);
    n -= size_t(done);
  }
  return true;
}

bool OutputFile::Append(const void* data, size_t n) {
  if (m_fd < 0) return false;
  if (WriteAllAt(m_size, data, n)) {
    m_size += n;
    return true;
  }
  // Part of the piece may have landed: the file is cut back to where it ended.
  [[maybe_unused]] const int cut = ftruncate(m_fd, off_t(m_size));
  return false;
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  if (m_fd < 0 || offset + n > m_size) return false;
  return WriteAllAt(offset, data, n);
}

bool OutputFile::Close() {
  if (m_fd < 0) return false;
  const int fd = m_fd;
  m_fd = -1;
  return close(fd) == 0;
}
