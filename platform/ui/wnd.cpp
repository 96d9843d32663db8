/*
 * Carries the window calls over to one Qt widget that the wrapper does not own. Attach stores the
 * pointer and listens for the widget's destruction, which sets it back to null, so the methods
 * test it or pass it to the cuekit helpers. With no widget the actions here do nothing, and
 * ScreenToClient returns its argument unchanged.
 */
#include "platform/ui/wnd.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QWidget>
#include <algorithm>

#include "platform/ui/internal/kit_widgets.h"

// The connection's lambda holds this; a widget that outlives the wrapper would otherwise write
// into a destroyed object.
CWnd::~CWnd() { QObject::disconnect(m_widgetGone); }

void CWnd::Attach(QWidget* widget) {
  // Cut first, or the old widget's later destruction would null the pointer to the new one.
  QObject::disconnect(m_widgetGone);
  m_widget = widget;
  if (widget)
    m_widgetGone = QObject::connect(widget, &QObject::destroyed, [this] { m_widget = nullptr; });
}

int CWnd::GetDlgCtrlID() const { return cuekit::ControlIdOf(m_widget); }

void CWnd::SetWindowText(const CString& text) { cuekit::SetWindowTextOf(m_widget, text); }

void CWnd::SetAccessibleName(const CString& name) {
  if (m_widget) m_widget->setAccessibleName(name);
}

CString CWnd::GetWindowText() const { return cuekit::WindowTextOf(m_widget); }

void CWnd::EnableWindow(bool enable) {
  if (m_widget) m_widget->setEnabled(enable);
}

bool CWnd::IsWindowEnabled() const { return m_widget && m_widget->isEnabled(); }

void CWnd::ShowWindow(int show) {
  if (!m_widget) return;
  // SW_SHOW and SW_SHOWNORMAL act alike; only 0 hides.
  m_widget->setVisible(show != SW_HIDE);
}

// A control counts as visible when it is shown within its dialog, whether or
// not the dialog itself is on the screen yet.
bool CWnd::IsWindowVisible() const {
  if (!m_widget) return false;
  if (m_widget->isWindow()) return m_widget->isVisible();
  return m_widget->isVisibleTo(m_widget->window());
}

QRect CWnd::GetWindowRect() const {
  if (!m_widget) return {};
  // A top-level window's rectangle includes its title bar and borders. A child's geometry is
  // relative to its parent, so its corner is mapped to the screen below.
  if (m_widget->isWindow()) return m_widget->frameGeometry();
  return QRect(m_widget->mapToGlobal(QPoint(0, 0)), m_widget->size());
}

// A scroll area's client is its viewport, which leaves out the frame and the scroll bars.
static QWidget* ClientOf(QWidget* w) {
  if (auto area = qobject_cast<QAbstractScrollArea*>(w)) return area->viewport();
  return w;
}

QRect CWnd::GetClientRect() const {
  if (!m_widget) return {};
  return QRect(QPoint(0, 0), ClientOf(m_widget)->size());
}

QRect CWnd::ScreenToClient(const QRect& screenRect) const {
  if (!m_widget) return screenRect;
  QPoint origin = ClientOf(m_widget)->mapToGlobal(QPoint(0, 0));
  // With the client's corner at (100, 50) on the screen, a rectangle at (130, 70) moves to (30,
  // 20) and keeps its size.
  return screenRect.translated(-origin);
}

void CWnd::Invalidate(bool erase) {
  (void)erase;
  if (m_widget) m_widget->update();
}

void CWnd::UpdateWindow() {
  if (m_widget) m_widget->repaint();
}

void CWnd::SetFocus() {
  if (m_widget) m_widget->setFocus(Qt::OtherFocusReason);
}

// A combo box's height is that of its dropped-down list: the field keeps its
// own height, the list shows as many entries as the rest holds.
void CWnd::MoveWindow(const QRect& rect, bool repaint) {
  if (!m_widget) return;
  if (auto* combo = qobject_cast<QComboBox*>(m_widget)) {
    int field = combo->height();
    int row = combo->fontMetrics().height() + 2;
    // For a height of 200, a field of 24 and a row of 18, 176 / 18 gives 9 entries. The outer max
    // keeps one entry when the rectangle is no taller than the field; the inner one prevents
    // division by zero.
    combo->setMaxVisibleItems(std::max(1, (rect.height() - field) / std::max(1, row)));
    combo->setGeometry(rect.x(), rect.y(), rect.width(), field);
  } else {
    m_widget->setGeometry(rect);
  }
  if (repaint) m_widget->update();
}

bool CWnd::IsIconic() const { return m_widget && m_widget->isMinimized(); }
