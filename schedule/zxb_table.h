// A schedule as lines of tab-separated text, every field of the file, for
// spreadsheets and scripts (cuectl zxb --all / --write, cueplan's import and
// export):
//
//   title<TAB>TITLE
//   day<TAB>D<TAB>COUNT        for each weekday D, 0 (Sunday) to 6, in order
//   item<TAB>START<TAB>TITLE<TAB>TRACKNAME<TAB>FILENAME<TAB>PARAMS<TAB>
//       USEDEFAULT<TAB>EXTENDEDRUN<TAB>TRACKSOURCE<TAB>PLAYMODE<TAB>
//       EXTRA1<TAB>EXTRA2<TAB>EXTRA3<TAB>EXTRA4
//                              COUNT such lines after each day line
//
// Numbers are decimal 32-bit integers as stored (START in seconds after
// midnight). Texts are UTF-8 with a backslash before a backslash and with
// \t, \n and \r for a tab, a line feed and a carriage return. Lines end in
// LF; a CR before the LF is allowed when reading (spreadsheets write one).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "schedule/zxb.h"

// The most text form a reader takes: that of the largest timetable file a
// program reads is at most a few times its size. cuectl zxb --write and
// cueplan's import refuse more before they hold more than this.
inline constexpr size_t kMaxZxbTableBytes = 4 * kMaxZxbFileBytes;

// The schedule in the text form, items in the model's order.
std::string ZxbTableText(const CZxb& zxb);

struct ZxbTableError {
  size_t line = 0;      // from 1
  std::string message;  // English, without the line number
  // "line N: MESSAGE"
  std::string Text() const;
};

// Reads the text form into `zxb` (title and days replaced; its reporter
// stays). False with `error` set for the first malformed line; `zxb` is then
// unchanged. Texts are checked against the file's limits and code page 936.
bool ParseZxbTable(std::string_view text, CZxb& zxb, ZxbTableError& error);
