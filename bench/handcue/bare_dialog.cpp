// The baseline: a bare Qt dialog of the handheld's screen size with one
// label, shown and closed at once.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  QLabel label("TOLQ-远程控制", &dialog);
  dialog.resize(240, 320);
  dialog.show();
  QTimer::singleShot(0, &dialog, &QDialog::accept);
  return dialog.exec() == QDialog::Accepted ? 0 : 1;
}
