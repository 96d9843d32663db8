// The baseline of handcue's start: a bare Qt dialog of the handheld's screen
// size with one label, shown, painted and ended.
#include "bench/startup/bare_dialog.h"

int main(int argc, char** argv) {
  return bench::RunBareDialog(argc, argv, 240, 320, "TOLQ-远程控制");
}
