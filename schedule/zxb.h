// The schedule model: one timetable (作息表) read from a .zxb file, a title
// and the items of each weekday sorted by start time.
//
// The reader has no user interface of its own: its two messages go to the
// reporter the owner gives it (the viewer shows them as message boxes,
// cuectl prints them). Without a reporter they are dropped.
//
// Damaged files: nothing is ever taken from bytes that are not in the file.
// A file shorter than the signature is no schedule file. A file that ends
// inside the title, a day or an item, a negative text length, or a read
// error end the reading with the read-failure message; the schedule keeps
// what was read before (the title bytes that were there, the complete items
// so far) and Load returns true. A text longer than its limit is cut to the
// limit (never splitting a double-byte character) and the rest of its bytes
// skipped; a text whose bytes hold no NUL is all of its bytes; a length of 0
// is an empty text. Item counts never size anything by themselves: items
// are appended one by one, so memory grows with the bytes actually in the
// file, whatever a count says.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "schedule/zxb_string.h"

// One schedule item. Texts are UTF-16, converted from code page 936; the
// numbers first, so the item packs without gaps.
struct ZxbItem {
  int32_t startSeconds = 0;  // seconds after midnight; the sort key
  int32_t playMode = 0;      // 0 manual, else automatic
  int32_t trackSource = 0;   // 1 common track, 2 list track, else fileName
  int32_t extra4 = 0;
  int32_t extra1 = 0;
  int32_t extra2 = 0;
  int32_t extra3 = 0;
  int32_t extendedRun = 0;       // 0 not run, else run
  int32_t useDefaultParams = 0;  // not 0: the default parameters apply
  ZxbString fileName;
  ZxbString title;
  ZxbString trackName;
  ZxbString params;

  bool operator==(const ZxbItem&) const = default;
};

enum class ZxbMessage {
  NotSchedule,  // "该文件不是作息表文件!", owned by the main window, Load returns false
  ReadFailure,  // "程序在读取作息表文件时出现未知错误!", no owner, Load returns true
  // Not messages of the handheld, which never met these files; both before
  // a byte is read, Load returns false, no owner:
  NotRegularFile,  // a folder, FIFO, device or socket: "该文件不是普通文件!"
  TooLarge,        // over kMaxZxbFileBytes: "作息表文件过大(超过16MB),未读取!"
};
// The message's text, UTF-8.
const char* ZxbMessageText(ZxbMessage message);
// The words of TooLarge, for a message of its own (a save that would make
// such a file), UTF-8.
inline constexpr const char* kZxbTooLargeWords = "作息表文件过大";
// Caption of both message boxes, UTF-8.
inline constexpr const char* kZxbMessageCaption = "错误";

// A school's timetable is a few kilobytes (an item takes about 60 to 1,100
// bytes); a file larger than this is refused before it is read, so a stray
// or hostile file cannot hold a program for seconds or take gigabytes.
// 16 MiB still holds some 200,000 typical items.
inline constexpr uint64_t kMaxZxbFileBytes = 16u << 20;

// The file's first four bytes: "ZXB" and a zero byte.
inline constexpr uint8_t kZxbSignature[4] = {0x5A, 0x58, 0x42, 0x00};

class CZxb {
 public:
  using Reporter = std::function<void(ZxbMessage)>;
  static constexpr size_t kTitleSize = 256;     // bytes, NUL included
  static constexpr size_t kItemTextSize = 260;  // bytes, NUL included
  static constexpr unsigned kDays = 7;

  CZxb();
  virtual ~CZxb();

  // Reads the file at `path`. False when it cannot be opened (no message,
  // nothing changes), is not a regular file (NotRegularFile), is larger
  // than kMaxZxbFileBytes (TooLarge) or is no schedule file (NotSchedule);
  // nothing changes then. True when loaded, also after a read failure
  // (ReadFailure, see above).
  bool Load(const std::u16string& path);
  // Empties the seven days; the title stays.
  void Clear();
  // Sorts each day by startSeconds, ascending, in place; items with equal
  // start times keep their order.
  void SortDays();
  // The items of weekday `day` (0 = Sunday .. 6 = Saturday); nullptr above 6.
  const std::vector<ZxbItem>* GetDay(unsigned day) const;

  // Where the two messages go; called on the reading thread before Load returns.
  void SetReporter(Reporter reporter) { m_reporter = std::move(reporter); }

  // The title as stored in the file: code page 936, NUL-terminated.
  char title[kTitleSize] = {};
  // The items of each weekday, 0 = Sunday.
  std::array<std::vector<ZxbItem>, kDays> days;

 private:
  void Report(ZxbMessage message) const;
  Reporter m_reporter;
};
