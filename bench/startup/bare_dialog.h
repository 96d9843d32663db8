// The baseline a program's start-up is measured against: a bare Qt dialog
// with one label, shown and painted once, then ended, as a program run with
// --quit-when-shown is. Both bare dialogs (the desktop's and the handheld's
// screen size) are this one function.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QLabel>

namespace bench {

// A label that says whether it was painted: a dialog only counts as shown
// once it is on the screen, so a start that never painted is a failed one.
class PaintedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  bool painted = false;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    painted = true;
  }
};

// Shows a `width` x `height` dialog holding `text`, lets it paint, and
// returns the exit status: 0 when it was painted, 1 when not.
inline int RunBareDialog(int argc, char** argv, int width, int height, const char* text) {
  QApplication app(argc, argv);
  QDialog dialog;
  PaintedLabel label(QString::fromUtf8(text), &dialog);
  dialog.resize(width, height);
  dialog.show();
  QApplication::processEvents();
  return label.painted ? 0 : 1;
}

}  // namespace bench
