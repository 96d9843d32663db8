// CWnd: a window of the dialog kit, wrapping one Qt widget.
#pragma once

#include <QIcon>
#include <QMetaObject>
#include <QRect>
#include <QString>

#include "platform/app/win_types.h"

class QWidget;

using CString = QString;
inline constexpr int SW_HIDE = 0, SW_SHOW = 5, SW_SHOWNORMAL = 1;

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  QWidget* widget() const { return m_widget; }
  int GetDlgCtrlID() const;
  bool IsWindow() const { return m_widget != nullptr; }

  void SetWindowText(const CString& text);
  CString GetWindowText() const;
  // The name a screen reader gives the window (for a control that has no
  // label of its own in its template).
  void SetAccessibleName(const CString& name);
  void EnableWindow(bool enable = true);
  bool IsWindowEnabled() const;
  void ShowWindow(int show);
  bool IsWindowVisible() const;
  // Rectangles in pixels: the window's in screen coordinates, the client's from 0,0.
  QRect GetWindowRect() const;
  QRect GetClientRect() const;
  QRect ScreenToClient(const QRect& screenRect) const;
  void Invalidate(bool erase = true);
  // Paints now, without processing other events (for progress shown inside a blocking loop).
  void UpdateWindow();
  void SetFocus();
  // Moves and sizes the window, in pixels relative to its parent's client
  // area. For a combo box the height is that of the box with its list
  // dropped down, as in its template; the visible field keeps its height.
  void MoveWindow(const QRect& rect, bool repaint = true);
  bool IsIconic() const;

  // Called when a dialog control is attached to this wrapper (DDX_Control).
  virtual void PreSubclassWindow() {}
  // Attaches the wrapper to a control widget; the widget stays owned by its dialog.
  // When the widget is destroyed the wrapper lets go of it (IsWindow() false).
  void Attach(QWidget* widget);

 protected:
  QWidget* m_widget = nullptr;

 private:
  QMetaObject::Connection m_widgetGone;
};
