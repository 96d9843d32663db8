// CColorStatic: a static text painted in a colour of its own (red) on the
// dialog's face colour.
#pragma once

#include <QBrush>
#include <QColor>

#include "platform/ui/controls.h"

class CColorStatic : public CStatic {
 public:
  CColorStatic();

  // Applies the colours when the dialog attaches its control.
  void PreSubclassWindow() override;

  QColor TextColor() const { return m_textColor; }

 private:
  QBrush m_brush;      // the button-face colour of the moment the object was made
  QColor m_textColor;  // red
};
