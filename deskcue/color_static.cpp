#include "deskcue/color_static.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace {
QColor ButtonFaceColor() {
  // The application's palette when there is one yet, Qt's default otherwise.
  return qApp ? QApplication::palette().color(QPalette::Button)
              : QPalette().color(QPalette::Button);
}
}  // namespace

CColorStatic::CColorStatic() : m_brush(ButtonFaceColor()), m_textColor(255, 0, 0) {}

void CColorStatic::PreSubclassWindow() {
  if (!m_widget) return;
  // Text in m_textColor over a background filled with m_brush.
  QPalette palette = m_widget->palette();
  palette.setColor(QPalette::WindowText, m_textColor);
  palette.setColor(QPalette::Text, m_textColor);
  palette.setBrush(QPalette::Window, m_brush);
  m_widget->setPalette(palette);
  m_widget->setAutoFillBackground(true);
}
