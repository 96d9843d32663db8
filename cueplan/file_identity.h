// What tells the file a timetable was read from apart from one that took its
// place since: device and inode (a writer that renames a new file over the
// old one makes a new inode), size and time of the last change to its
// contents (a writer that rewrites it in place). Taken when a timetable is
// read or saved, compared before the next save over it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of what is at `path` (UTF-8) now; none when nothing is there
// or it cannot be looked at.
std::optional<FileIdentity> IdentityOf(const std::string& path);
