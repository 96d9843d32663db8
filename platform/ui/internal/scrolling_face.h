// Inside the dialog kit: the face of a dialog whose window may be smaller
// than its controls need (a handheld's screen turned on its side). The
// controls lie on a face inside a scroll area that fills the window; while
// the window is large enough the face fills it and no scroll bar shows, so
// the dialog looks as if its controls lay on the window itself. When the
// window is smaller, the face scrolls, and a control that takes the focus
// (by Tab, a mnemonic or a click) is scrolled into view.
#pragma once

#include <QScrollArea>
#include <QSize>

namespace cuekit {

class ScrollingFace : public QScrollArea {
 public:
  // The scroll area over the whole of `window`, and its face. The face is
  // never smaller than its controls' extent plus `margin` to the right and
  // below.
  ScrollingFace(QWidget* window, QSize margin);

  // The parent of the dialog's controls.
  QWidget* face() const { return widget(); }
  // Watches a control put on the face, so the face keeps room for it
  // wherever it moves.
  void AddControl(QWidget* control);
  // Fits the scroll area to its window again (after the window's resize).
  void FitWindow();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateExtent();
  void ShowFocused(QWidget* focused);

  QSize m_margin;
};

}  // namespace cuekit
