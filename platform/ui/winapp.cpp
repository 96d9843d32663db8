/*
 * Starts a Qt program and runs its main dialog behind MFC-style calls. AfxWinMain makes sure a
 * QApplication exists, then sets the font, Qt's translation and the style images before it calls
 * InitInstance, so windows built there find them in place. AfxRunMainDialog lends its dialog to
 * m_pMainWnd and clears the pointer again before it returns.
 */
#include "platform/ui/winapp.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/app/app_paths.h"
#include "platform/app/command_line.h"
#include "platform/app/qt_translation.h"
#include "platform/ui/dialog.h"
#include "platform/ui/internal/style_images.h"

CString AfxGetModuleFileName() { return RunningProgramFile(); }

// As the framework does when an application is built without a name: the
// program file's name without its extension.
CString AfxGetAppName() {
  if (QCoreApplication::instance() && !QCoreApplication::applicationName().isEmpty())
    return QCoreApplication::applicationName();
  // Only the last suffix is cut: "/opt/rec.v2.bin" gives "rec.v2".
  return QFileInfo(AfxGetModuleFileName()).completeBaseName();
}

bool AfxLoadQtTranslation() { return LoadQtTranslation(); }

int AfxWinMain(CWinApp& app, int argc, char** argv) {
  // Stays empty when the caller already made an application object; otherwise it is destroyed when
  // this function returns, after InitInstance.
  std::optional<QApplication> owned;
  if (!QCoreApplication::instance()) {
    // Qt would abort with a long plugin message; say plainly what is missing.
    if (!DisplayAvailable(argc > 0 && argv && argv[0] ? argv[0] : "program")) return 1;
    owned.emplace(argc, argv);
  }
  QApplication::setFont(DialogFont(QStringLiteral("宋体"), 9));
  AfxLoadQtTranslation();
  cuekit::PrimeStyleImages();
  app.InitInstance();
  return 0;
}

void AfxRunMainDialog(CWinApp& app, CDialog& dlg, const QString& screenshotPath,
                      bool quitWhenShown) {
  app.m_pMainWnd = &dlg;
  if (!screenshotPath.isEmpty() || quitWhenShown) {
    dlg.Create();
    QDialog* window = dlg.dialog();
    window->show();
    // Gives the shown window its pending layout and paint events before its picture is taken.
    QApplication::processEvents();
    app.m_pMainWnd = nullptr;
    if (screenshotPath.isEmpty()) return;
    const bool saved = window->grab().save(screenshotPath, "PNG");
    std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "saved" : "could not save",
                 screenshotPath.toLocal8Bit().constData());
    return;
  }
  dlg.DoModal();
  app.m_pMainWnd = nullptr;
}
