// A small file read whole: a settings file, a timetable's text. Opened
// without waiting, so a FIFO or a device named by mistake is refused at
// once instead of holding the program; a regular file only; never more
// than a bound, so a huge file costs no more memory than that. No Qt.
#pragma once

#include <cstddef>
#include <string>

struct SmallFile {
  enum class Problem { None, CannotOpen, NotRegularFile, TooLarge, CannotRead };
  Problem problem = Problem::None;
  int error = 0;      // errno, for CannotOpen and CannotRead
  std::string bytes;  // what was read (CannotRead: what came before the error)

  explicit operator bool() const { return problem == Problem::None; }
};

// What a file longer than the bound gives: TooLarge and no bytes, or its
// first bytes up to the bound as if that were all.
enum class OverBound { Refuse, KeepStart };

SmallFile ReadSmallFile(const std::string& path, size_t maxBytes,
                        OverBound overBound = OverBound::Refuse);
