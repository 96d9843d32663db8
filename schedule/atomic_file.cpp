/*
 * Builds the replacement file step by step through a table of system calls, with each step's
 * failure leaving by one cleanup path that yields the errno and the step's name. Looking up the
 * target, removing the temporary file and flushing the folder bypass that table and go straight to
 * the system. The resulting error is later turned into a Chinese sentence, chosen by errno first
 * and by step only for the remaining errors.
 */
#include "schedule/atomic_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace atomic_file {
namespace {

// ::open is variadic, so its address does not fit the three-argument pointer in FileCalls.
int SysOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

constexpr FileCalls kSystem = {&SysOpen, &::write, &::fsync, &::fchmod, &::close, &::rename};

// A symbolic link is replaced through its target, so the link stays a link.
std::string Target(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
  }
  return path;
}

// "a/b.zxb" gives "a", "/b.zxb" gives "/" and "b.zxb" gives ".".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string RandomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::string suffix(8, 'x');
  // sizeof counts the closing NUL, so the index runs over the 36 characters before it.
  for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
  return suffix;
}

// An error of 0 would read as success, so it becomes EIO.
Result Fail(const char* step, int error) { return Result{error ? error : EIO, step}; }

}  // namespace

const FileCalls& SystemCalls() { return kSystem; }

Result Replace(const std::string& path, std::string_view bytes, const FileCalls& calls) {
  const std::string target = Target(path);
  size_t slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // An empty path or one ending in a slash leaves no file name.
  if (name.empty()) return Fail("create", EISDIR);
  const std::string folder = FolderOf(target);

  // The new file is hidden beside the old one, so the rename stays within
  // one file system and is atomic.
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = folder + "/." + name + "." + RandomSuffix();
    fd = calls.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name already taken is worth another random suffix.
    if (fd < 0 && errno != EEXIST) return Fail("create", errno);
  }
  if (fd < 0) return Fail("create", EEXIST);

  // `error` is passed by value, so errno is captured before close and unlink can change it.
  auto abandon = [&](const char* step, int error, bool open) {
    if (open) calls.close(fd);
    ::unlink(temp.c_str());
    return Fail(step, error);
  };

  struct stat old {};
  // With no old file this is skipped and the mode from creation stands.
  if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      calls.fchmod(fd, old.st_mode & 07777) != 0)
    return abandon("create", errno, true);

  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // A write may be partial: if 4,096 of 10,000 bytes are taken, the next call starts there with
    // 5,904 left.
    ssize_t n = calls.write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return abandon("write", n == 0 ? ENOSPC : errno, true);
    data += n;
    left -= static_cast<size_t>(n);
  }
  // Flushing must precede the rename, or a crash could leave the final name on incomplete
  // contents.
  if (calls.fsync(fd) != 0) return abandon("flush", errno, true);
  if (calls.close(fd) != 0) return abandon("close", errno, false);
  if (calls.rename(temp.c_str(), target.c_str()) != 0) return abandon("rename", errno, false);

  // The rename itself reaches the disk with the folder. The file already has
  // its new contents, so a failure here is not one the caller could act on.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

std::string Describe(const Result& result, const std::string& path) {
  if (result) return {};
  const std::string unchanged = "原文件没有改动。";
  switch (result.error) {
    case ENOSPC:
    case EDQUOT:
      return "磁盘空间不足，无法保存“" + path + "”。" + unchanged;
    case EROFS:
      return "“" + FolderOf(path) + "”所在的文件系统是只读的，无法保存“" + path + "”。" + unchanged;
    case EACCES:
    case EPERM:
      return "没有在“" + FolderOf(path) + "”中写入文件的权限，无法保存“" + path + "”。" + unchanged;
    default:
      break;
  }
  // A step matching none of the first four gets the rename wording.
  const std::string step = std::strcmp(result.step, "create") == 0  ? "建立临时文件"
                           : std::strcmp(result.step, "write") == 0 ? "写入"
                           : std::strcmp(result.step, "flush") == 0 ? "写入磁盘"
                           : std::strcmp(result.step, "close") == 0 ? "关闭"
                                                                    : "替换原文件";
  return "保存“" + path + "”时" + step + "失败：" + std::strerror(result.error) + "。" + unchanged;
}

}  // namespace atomic_file
