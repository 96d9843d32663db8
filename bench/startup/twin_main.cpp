// twin LAYOUT [PNG]: the plain-Qt twin of a program's main dialog described in the
// file LAYOUT (layout_dump.so writes it), shown, painted once and ended.
#include <cstdio>

#include "bench/startup/widget_twin.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: twin LAYOUT [PNG]\n");
    return 2;
  }
  return bench::RunTwin(argc, argv, QString::fromLocal8Bit(argv[1]),
                        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
}
