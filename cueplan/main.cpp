// cueplan: the timetable editor for the handheld's .zxb files.
//   cueplan [FILE.zxb]              opens the editor, on FILE.zxb if given
//   cueplan --ini FILE              takes the preset track names from FILE
//   cueplan --screenshot PNG        shows the window once, saves it as PNG and ends
//   cueplan --help | --version
// The preset track names are the handheld's: its Remote.ini next to the
// program, else the user's or the system's (as handcue finds it).
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "cueplan/plan_icon.h"
#include "cueplan/plan_settings.h"
#include "cueplan/plan_window.h"
#include "platform/app/app_paths.h"
#include "platform/app/command_line.h"
#include "platform/app/qt_translation.h"

int main(int argc, char** argv) {
  static const ProgramOption kOptions[] = {
      {"--ini", "FILE", "take the preset track names from FILE (a Remote.ini)"},
      {"--screenshot", "PNG", "save a picture of the window as PNG and end"},
  };
  ProgramCommandLine line("cueplan", CUE_VERSION,
                          "The timetable editor: makes and changes the weekly timetables (.zxb)\n"
                          "that the handheld remote shows.",
                          kOptions);
  line.AcceptOperand("FILE.zxb");
  if (const int status = line.Parse(argc, argv); status >= 0) return status;
  if (!DisplayAvailable("cueplan")) return 1;

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("cueplan"));
  QApplication::setWindowIcon(PlanIcon());
  // Qt's own dialogs (open, save, the message boxes' buttons) in Chinese,
  // as the rest of the window, whatever the locale.
  LoadQtTranslation();

  const QString ini = line.Has("--ini") ? QString::fromLocal8Bit(line.Value("--ini"))
                                        : CAppPaths(QStringLiteral("handcue")).SettingsFile();
  const QString screenshot = QString::fromLocal8Bit(line.Value("--screenshot"));
  const QString file = QString::fromLocal8Bit(line.Operand());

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
