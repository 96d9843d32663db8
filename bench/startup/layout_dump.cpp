// Loaded with LD_PRELOAD into deskcue or handcue for the start-up bench:
// waits for the program's main dialog to be painted, writes every widget of
// it to $CUE_LAYOUT_OUT (widget_twin.h reads the file) and ends the program.
// The twin built from that file has the same widgets, texts and fonts at
// the same pixel positions, made with plain Qt, so the two starts differ
// only by what is the program's own.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include "bench/startup/widget_twin.h"

namespace {

void Dump() {
  // The main dialog: the visible top-level dialog with the most controls (a
  // message box has a few).
  QWidget* main = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || !qobject_cast<QDialog*>(w)) continue;
    if (!main || w->findChildren<QWidget*>().size() > main->findChildren<QWidget*>().size())
      main = w;
  }
  if (!main) return;
  QFile out(qEnvironmentVariable("CUE_LAYOUT_OUT"));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::_Exit(3);
  out.write(bench::DescribeWindow(*main).toUtf8());
  out.close();
  std::_Exit(0);
}

void Start() {
  if (qEnvironmentVariableIsEmpty("CUE_LAYOUT_OUT")) return;
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, [] { Dump(); });
  poll->start(50);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
