// Inside the dialog kit, not part of its interface (application code and
// tests never include it): the Qt widgets that stand for controls whose Qt
// counterpart needs a little more, and helpers shared by the wrappers.
#pragma once

#include <QAbstractItemView>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabBar>
#include <QTableView>
#include <QWindow>

#include "platform/ui/internal/list_models.h"

class CImageList;

namespace cuekit {

// Dynamic properties every control widget of a dialog carries.
inline constexpr const char* kIdProperty = "cueCtlId";     // int, -1 for labels
inline constexpr const char* kStyleProperty = "cueStyle";  // uint, the template style

int ControlIdOf(const QWidget* w);  // -1 when the widget is not a control
uint32_t ControlStyleOf(const QWidget* w);

// The window text of any control or window, the way Get/SetWindowText see it:
// a multi-line edit's lines are separated by "\r\n".
QString WindowTextOf(const QWidget* w);
void SetWindowTextOf(QWidget* w, const QString& text);

// The entry of a list a click was aimed at: the list's row and its text as
// the list showed them when the click came (row -1: no entry there).
struct ListAim {
  QPointer<QAbstractItemView> view;
  int row = -1;
  QString text;
};
// The list entry under `pos` (window coordinates) of `window`, if a list is
// there; no view otherwise.
ListAim AimAt(QWindow* window, const QPointF& pos);
// The aim of a double-click as the user made it: the exchange runner sets
// the one taken when a held click came, while it hands that click on.
void SetHeldAim(const ListAim* aim);
const ListAim* HeldAim();
// Where a list's last double-click was aimed, kept on the list
// (CListBox::GetDblClkItem reads it).
inline constexpr const char* kDblClkRowProperty = "cueDblClkRow";    // int
inline constexpr const char* kDblClkTextProperty = "cueDblClkText";  // QString

QString ToCrLf(const QString& text);
QString FromCrLf(const QString& text);

// Multi-line edit with a character limit (EM_LIMITTEXT). Enter, with any
// modifier, is a new line in it unless it is read-only: it never reaches the
// dialog, so a typed text is not lost by a key that would end the dialog.
class PlainEdit : public QPlainTextEdit {
 public:
  explicit PlainEdit(QWidget* parent);
  void SetLimit(int chars);  // <= 0: no limit
  int Limit() const { return m_limit; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void Enforce();
  int m_limit = 0;
  bool m_enforcing = false;
};

// While a wrapper changes a list, the list's selection changes raise no
// notification: a control does not tell its parent what the program set.
class QuietChanges {
 public:
  explicit QuietChanges(int& depth) : m_depth(depth) { ++m_depth; }
  ~QuietChanges() { --m_depth; }
  QuietChanges(const QuietChanges&) = delete;
  QuietChanges& operator=(const QuietChanges&) = delete;

 private:
  int& m_depth;
};

// List box: a list view over the kit's list-box model.
class ListBox : public QListView {
 public:
  explicit ListBox(QWidget* parent);
  ListBoxModel* const entries;
  int quiet = 0;  // > 0 while a wrapper changes the list
};

// List view in report form, over the kit's list-view model. A row's image
// index is kept in the model and drawn from the small-image list; a row
// inserted without an image shows image 0 (as a list view does for items
// inserted with text only).
class ListView : public QTableView {
 public:
  explicit ListView(QWidget* parent);
  ListViewModel* const rows;
  CImageList* smallImages = nullptr;
  uint32_t extendedStyle = 0;
  int quiet = 0;  // > 0 while a wrapper changes the list
  void ApplyExtendedStyle(uint32_t style);
  // Takes the small-image list's pictures and row height again.
  void RefreshIcons();
};

// Tab control: a row of tabs, optionally of a fixed size (TCM_SETITEMSIZE).
class TabBar : public QTabBar {
 public:
  explicit TabBar(QWidget* parent) : QTabBar(parent) {}
  QSize itemSize;  // width/height > 0 fix that dimension

 protected:
  QSize tabSizeHint(int index) const override;
  QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
};

}  // namespace cuekit
