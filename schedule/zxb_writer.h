// Writes a schedule in the .zxb layout, the way the reader reads it back:
// each day in ascending start time (items with equal times keep their
// order), every number as it stands in the model, every text as its code
// page 936 bytes and one NUL. The title is written as the bytes the model
// holds, so a title the reader took from a file goes back unchanged.
//
// Saving replaces the file through atomic_file: the old file stays whole
// until the new one is complete on the disk.
#pragma once

#include <cstddef>
#include <string>

#include "schedule/atomic_file.h"
#include "schedule/zxb.h"

enum class ZxbTextField { ItemTitle, TrackName, FileName, Params };

// An item text the file cannot carry, or a file too large to be read back.
struct ZxbWriteProblem {
  // FileTooLarge: the file would pass kMaxZxbFileBytes (`bytes` its size),
  // which every reader refuses; day, row and field say nothing then.
  enum Kind { None, Unencodable, TooLong, FileTooLarge } kind = None;
  unsigned day = 0;  // weekday index, 0 = Sunday
  size_t row = 0;    // position in the day's time order, from 0
  ZxbTextField field = ZxbTextField::ItemTitle;
  char32_t character = 0;  // Unencodable: the first such character
  bool nul = false;        // Unencodable: the character is a NUL
  size_t bytes = 0;        // TooLong: the text's code page 936 size; FileTooLarge: the file's
  explicit operator bool() const { return kind != None; }
};

enum class ZxbOrder {
  kTime,   // each day in ascending start time: how a schedule is saved
  kModel,  // the model's order, for tests and benchmarks that need a file out of order
};

// The file's bytes in `out`; false with `problem` set when an item text has
// a character code page 936 cannot carry or is longer than 259 bytes.
bool ZxbFileBytes(const CZxb& zxb, std::string& out, ZxbWriteProblem* problem = nullptr,
                  ZxbOrder order = ZxbOrder::kTime);

struct ZxbSaveResult {
  ZxbWriteProblem problem;   // nothing was written
  atomic_file::Result file;  // the file could not be replaced
  bool Ok() const { return !problem && file; }
};

// Writes `zxb` to `path` (UTF-8) through a new file renamed over the old one.
ZxbSaveResult SaveZxbFile(const std::string& path, const CZxb& zxb,
                          const atomic_file::FileCalls& calls = atomic_file::SystemCalls());

// One line for a person, in Chinese (UTF-8), saying what kept the file from
// being saved; empty for a result that is Ok.
std::string DescribeZxbSave(const ZxbSaveResult& result, const std::string& path);

// Sets the model's title from UTF-8 text; false (title unchanged) when code
// page 936 cannot carry it or it is longer than 255 bytes.
bool SetZxbTitle(CZxb& zxb, std::string_view utf8);
