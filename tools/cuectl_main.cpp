/*
 * Passes the arguments to RunCuectl, asking for a progress bar when stderr is a terminal.
 */
#include <unistd.h>

#include <iostream>

#include "tools/cuectl.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return RunCuectl(args, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
