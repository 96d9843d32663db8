// Replacing a file's contents so that a crash, a full disk or a folder we may
// not write never leaves a half-written file: the bytes go to a new file in
// the same folder, are flushed to the disk, and only then is the new file
// renamed over the old one. Any failure removes the new file and leaves the
// old one as it was.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace atomic_file {

// The system calls a replacement makes, so a test can make any one of them
// fail (a full disk at the third write, a rename refused). Each returns what
// its POSIX namesake returns and sets errno the same way.
struct FileCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*fsync)(int fd);
  int (*fchmod)(int fd, mode_t mode);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
};

// The real calls.
const FileCalls& SystemCalls();

// What a replacement did. `error` is 0 on success, else the errno of the
// failed step, which `step` names ("create", "write", "flush", "close",
// "rename"); the old file is then unchanged and no new file is left behind.
struct Result {
  int error = 0;
  const char* step = "";
  explicit operator bool() const { return error == 0; }
};

// Replaces the contents of the file at `path` (UTF-8) with `bytes`. A new
// file keeps the permissions an ordinary new file gets; an existing one keeps
// its own. A symbolic link is followed: its target is replaced, the link stays.
Result Replace(const std::string& path, std::string_view bytes,
               const FileCalls& calls = SystemCalls());

// One line for a person: what failed and why, in Chinese, with the path.
std::string Describe(const Result& result, const std::string& path);

}  // namespace atomic_file
