// cuectl zxb: schedule files, without connecting to anything.
//
// cuectl zxb FILE prints a schedule as the handheld's viewer shows it, in
// UTF-8:
//
//   title<TAB>TITLE
//   day<TAB>D<TAB>COUNT          for each weekday D, 0 (Sunday) to 6
//   C0<TAB>C1<TAB>...<TAB>C6     one line per item of that day, in time order:
//                                the viewer's seven columns
//
// Control characters inside a text (tabs, line breaks) print as spaces, so
// each item stays one line of seven fields.
//
// cuectl zxb --all FILE prints every field of the file in the text form of
// schedule/zxb_table.h; cuectl zxb --write OUT reads that form from standard
// input and saves it to OUT as cueplan does (days in time order, through a
// new file renamed over the old one). A malformed line is reported with its
// number and nothing is written.
//
// Exit status: 0 done; 1 FILE cannot be opened, is not a regular file, is
// larger than a timetable file may be or is no schedule file, FILE was cut
// short or damaged (its message goes to standard error, what was read is
// printed all the same), the input is malformed or too large, or OUT cannot
// be written (the reason on standard error); 2 usage.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "schedule/zxb.h"
#include "schedule/zxb_table.h"

// The most text --write takes on standard input (the text form's limit).
// More is refused as it comes, before it takes more memory than this.
inline constexpr size_t kMaxZxbTextInputBytes = kMaxZxbTableBytes;

// `args` are cuectl's arguments, the first being "zxb"; --write reads `in`.
int RunCuectlZxb(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err);
// The same, --write reading standard input.
int RunCuectlZxb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
