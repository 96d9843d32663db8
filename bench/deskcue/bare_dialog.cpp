// The baseline of deskcue's start: a bare Qt dialog with one label, shown,
// painted and ended.
#include "bench/startup/bare_dialog.h"

int main(int argc, char** argv) { return bench::RunBareDialog(argc, argv, 640, 480, "远程控制"); }
