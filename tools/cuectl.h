// cuectl: the command-line remote, for scripting a school's day and for tests.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// Runs one cuectl invocation (arguments without the program name). Writes
// outcomes to `out`, errors and progress to `err`. Returns the exit status:
// 0 success, 1 refused by the server or link failure, 2 wrong usage.
int RunCuectl(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              bool progressBar = false);
