// Writes the programs' own icons as PNG files for the hicolor icon theme:
//   make_icons OUTDIR SIZE...   ->  OUTDIR/<size>x<size>/apps/{deskcue,handcue,cueplan}.png
// They are drawn by the same code as the windows' icons.
#include <unistd.h>

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

#include "cueplan/plan_icon.h"
#include "deskcue/desk_icon.h"
#include "handcue/hand_icon.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_icons OUTDIR SIZE...\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");  // drawing needs no display
  // A build has no login session: without a runtime folder of its own Qt
  // would warn in the middle of the build's output.
  char runtime[] = "/tmp/make_icons-XXXXXX";
  const bool ownRuntime = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && mkdtemp(runtime);
  if (ownRuntime) qputenv("XDG_RUNTIME_DIR", runtime);
  struct RemoveRuntime {
    const char* path;
    ~RemoveRuntime() {
      if (path) rmdir(path);
    }
  } removeRuntime{ownRuntime ? runtime : nullptr};
  QGuiApplication app(argc, argv);
  const QString out = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 1 || size > 1024) {
      std::fprintf(stderr, "make_icons: bad size %s\n", argv[i]);
      return 2;
    }
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(out).arg(size);
    if (!QDir().mkpath(dir)) {
      std::fprintf(stderr, "make_icons: cannot make %s\n", qPrintable(dir));
      return 1;
    }
    if (!DrawDeskIcon(size).save(dir + "/deskcue.png", "PNG") ||
        !DrawHandIcon(size).save(dir + "/handcue.png", "PNG") ||
        !DrawPlanIcon(size).save(dir + "/cueplan.png", "PNG")) {
      std::fprintf(stderr, "make_icons: cannot write into %s\n", qPrintable(dir));
      return 1;
    }
  }
  return 0;
}
