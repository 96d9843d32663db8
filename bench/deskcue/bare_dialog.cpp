// The baseline: a bare Qt dialog with one label, shown and closed at once.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  QLabel label("远程控制", &dialog);
  dialog.resize(640, 480);
  dialog.show();
  QTimer::singleShot(0, &dialog, &QDialog::accept);
  return dialog.exec() == QDialog::Accepted ? 0 : 1;
}
