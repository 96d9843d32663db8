/*
 * Opens a path without waiting, checks the descriptor it got rather than the path again, and wraps
 * it in a stdio stream that the result owns. A failure carries either an errno or the not-regular
 * verdict, and Reason() puts it into words.
 */
#include "link/upload_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string UploadFileOpen::Reason() const {
  switch (error) {
    case UploadOpenError::None:
      return {};
    case UploadOpenError::OpenFailed:
      return std::strerror(systemError);
    case UploadOpenError::NotRegularFile:
      return "not a regular file";
  }
  return {};
}

UploadFileOpen OpenUploadFile(const std::string& path) {
  UploadFileOpen result;
  // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, a
  // device does not wait for its line; both are refused below.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    result.error = UploadOpenError::OpenFailed;
    result.systemError = errno;
    return result;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    result.error = UploadOpenError::OpenFailed;
    // Saved before close(), which may overwrite errno.
    result.systemError = errno;
    close(fd);
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.error = UploadOpenError::NotRegularFile;
    close(fd);
    return result;
  }
  // Non-blocking mode was only for the open; the other status flags stay as they are.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "rb");
  if (!file) {
    result.error = UploadOpenError::OpenFailed;
    result.systemError = errno;
    close(fd);
    return result;
  }
  // From here the stream owns fd: fclose() closes both, so fd must not be closed separately.
  result.file.reset(file);
  return result;
}
