#include "platform/app/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool LoadQtTranslation() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  static QTranslator* loaded = nullptr;
  if (loaded) return true;
  auto* translator = new QTranslator(app);
  if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  loaded = translator;
  return true;
}
