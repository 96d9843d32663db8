// Opening a file for UploadFile: only a regular file is uploaded, since its
// length goes out before its content and must hold to the last byte. A pipe,
// a device, a socket or a folder is refused before anything is sent, and
// opening never waits (a FIFO without a writer would hold open() for ever).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct UploadFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UploadFilePtr = std::unique_ptr<std::FILE, UploadFileCloser>;

enum class UploadOpenError {
  None,
  OpenFailed,      // missing, no permission, ...: systemError says which
  NotRegularFile,  // a folder, FIFO, device or socket
};

struct UploadFileOpen {
  UploadFilePtr file;  // open for reading when error is None
  UploadOpenError error = UploadOpenError::None;
  int systemError = 0;  // the errno of a failed open, else 0

  explicit operator bool() const { return error == UploadOpenError::None; }
  // Why it failed, in words (English, for a command line); empty on success.
  std::string Reason() const;
};

// Opens `path` (a file system path) for reading as an upload.
UploadFileOpen OpenUploadFile(const std::string& path);
