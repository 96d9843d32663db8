// cuectl zxb FILE: prints a schedule file as the handheld's viewer shows it,
// in UTF-8, without connecting to anything:
//
//   title<TAB>TITLE
//   day<TAB>D<TAB>COUNT          for each weekday D, 0 (Sunday) to 6
//   C0<TAB>C1<TAB>...<TAB>C6     one line per item of that day, in time order:
//                                the viewer's seven columns
//
// Control characters inside a text (tabs, line breaks) print as spaces, so
// each item stays one line of seven fields.
//
// Exit status: 0 printed (also after a read failure: its message goes to
// standard error, then what was kept is printed); 1 the file cannot be
// opened or is no schedule file (the message on standard error); 2 usage.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// `args` are cuectl's arguments, the first being "zxb".
int RunCuectlZxb(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
