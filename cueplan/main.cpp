// cueplan [--ini FILE] [--screenshot PNG] [FILE.zxb]: the timetable editor.
// The preset track names come from Remote.ini next to the program unless
// --ini names another. --screenshot shows the window once, saves it as a
// PNG and ends.
#include <QApplication>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>
#include <cstdio>

#include "cueplan/plan_settings.h"
#include "cueplan/plan_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("cueplan"));
  auto* translator = new QTranslator(&app);
  if (translator->load(QStringLiteral("qtbase_zh_CN"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(translator);

  QString ini = QApplication::applicationDirPath() + QStringLiteral("/Remote.ini");
  QString screenshot, file;
  QStringList args = QApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    if ((args[i] == "--ini" || args[i] == "--screenshot") && i + 1 < args.size()) {
      (args[i] == "--ini" ? ini : screenshot) = args[i + 1];
      ++i;
    } else if (args[i].startsWith("--") || !file.isEmpty()) {
      std::fprintf(stderr, "usage: cueplan [--ini FILE] [--screenshot PNG] [FILE.zxb]\n");
      return 2;
    } else {
      file = args[i];
    }
  }

  PresetTracks tracks = LoadPresetTracks(ini);
  PlanWindow window(tracks.common, tracks.list, MakeDialogPrompts());
  window.show();
  if (!file.isEmpty()) window.OpenFile(file);
  if (!screenshot.isEmpty()) {
    QTimer::singleShot(200, &window, [&] {
      bool saved = window.grab().save(screenshot);
      if (!saved) std::fprintf(stderr, "cueplan: cannot write %s\n", qPrintable(screenshot));
      QApplication::exit(saved ? 0 : 1);
    });
  }
  return QApplication::exec();
}
