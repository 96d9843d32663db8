// Control wrappers over the Qt widgets of the kit. A wrapper keeps no state of
// its own: everything lives in the widget, so any wrapper of a control (a
// member attached by DDX_Control, or the one GetDlgItem gives) sees the same.
// Changes made through a wrapper raise no notification, as a control's
// messages do not notify its parent of what the program itself set.
#include "platform/ui/controls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <algorithm>

#include "platform/ui/dialog_template.h"
#include "platform/ui/internal/kit_widgets.h"

using cuekit::ControlStyleOf;

// ---- CButton ----

int CButton::GetCheck() const {
  // The check box is tried first because QCheckBox is a QAbstractButton too, and isChecked alone
  // cannot tell the third state, returned as 2, from a full check.
  if (auto box = qobject_cast<QCheckBox*>(m_widget)) {
    switch (box->checkState()) {
      case Qt::Checked:
        return BST_CHECKED;
      case Qt::PartiallyChecked:
        return 2;
      default:
        return BST_UNCHECKED;
    }
  }
  auto b = qobject_cast<QAbstractButton*>(m_widget);
  return b && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void CButton::SetCheck(int check) {
  if (auto box = qobject_cast<QCheckBox*>(m_widget)) {
    // On a box with two states, 2 falls to the other branch and checks it, as any nonzero value
    // does.
    if (check == 2 && box->isTristate())
      box->setCheckState(Qt::PartiallyChecked);
    else
      box->setCheckState(check ? Qt::Checked : Qt::Unchecked);
  } else if (auto b = qobject_cast<QAbstractButton*>(m_widget)) {
    if (b->isCheckable()) b->setChecked(check != 0);
  }
}

// ---- CEdit ----

void CEdit::SetLimitText(int maxChars) {
  // In a single-line edit a limit of 0 or less means 32767, the default maximum of QLineEdit. The
  // multi-line edit is handed the number as it is and must deal with 0 itself.
  if (auto e = qobject_cast<QLineEdit*>(m_widget))
    e->setMaxLength(maxChars > 0 ? maxChars : 32767);
  else if (auto p = dynamic_cast<cuekit::PlainEdit*>(m_widget))
    p->SetLimit(maxChars);
}

// Selects from `start` up to but not including `end`: in "hello", (1, 3) selects "el" and (0, -1)
// the whole text. A negative start drops the selection, and positions past the end are pulled back
// to it.
void CEdit::SetSel(int start, int end) {
  if (auto e = qobject_cast<QLineEdit*>(m_widget)) {
    int len = static_cast<int>(e->text().size());
    if (start < 0) {
      e->deselect();
      return;
    }
    if (end < 0 || end > len) end = len;
    start = std::min(start, len);
    // QLineEdit wants a start and a length, not two positions, hence the subtraction.
    e->setSelection(start, end - start);
  } else if (auto p = qobject_cast<QPlainTextEdit*>(m_widget)) {
    QTextCursor c = p->textCursor();
    if (start < 0) {
      c.clearSelection();
    } else {
      // characterCount includes the paragraph separator that closes every document, so an empty
      // one counts 1 and its usable length is 0.
      int len = p->document()->characterCount() - 1;
      if (end < 0 || end > len) end = len;
      start = std::min(start, len);
      c.setPosition(start);
      // The first setPosition puts both anchor and caret at the start; KeepAnchor then moves the
      // caret alone, which makes the selection.
      c.setPosition(end, QTextCursor::KeepAnchor);
    }
    // textCursor returned a copy, so nothing changes in the edit until the cursor is set back.
    p->setTextCursor(c);
  }
}

// Both Qt calls replace the selected text, or insert at the caret when nothing is selected. Only
// the multi-line edit's text goes through FromCrLf first.
void CEdit::ReplaceSel(const CString& text) {
  if (auto e = qobject_cast<QLineEdit*>(m_widget))
    e->insert(text);
  else if (auto p = qobject_cast<QPlainTextEdit*>(m_widget))
    p->insertPlainText(cuekit::FromCrLf(text));
}

// ---- CStatic ----

void CStatic::SetIcon(const QIcon& icon) {
  auto l = qobject_cast<QLabel*>(m_widget);
  if (!l) return;
  QSize size(32, 32);  // the system's icon size
  l->setPixmap(icon.pixmap(size));
  // The low five bits of the style hold the kind of static control, so they are compared as one
  // number and not tested as flags. A label of another kind shows the icon but keeps its size.
  if ((ControlStyleOf(l) & 0x1F) == ws::SsIcon) l->resize(size);
}

void CStatic::SetBitmap(const QPixmap& bitmap) {
  auto l = qobject_cast<QLabel*>(m_widget);
  if (!l) return;
  l->setPixmap(bitmap);
  // A null bitmap clears the picture but must not resize the label, which would otherwise shrink
  // to nothing and leave no area for the next one.
  if ((ControlStyleOf(l) & 0x1F) == ws::SsBitmap && !bitmap.isNull()) l->resize(bitmap.size());
}

// ---- shared list helpers ----

namespace {

// Where a sorted list puts `text`: after every entry not greater, ignoring case.
template <typename TextAt>
int SortedPosition(int count, const QString& text, TextAt textAt) {
  // Stops at the first greater entry, so the list must already be in order. Equal texts go behind
  // the ones present: "BANANA" put into apple, banana, cherry gets position 2.
  int i = 0;
  while (i < count && QString::compare(textAt(i), text, Qt::CaseInsensitive) <= 0) ++i;
  return i;
}

// Windows' search: from the entry after `startAfter`, wrapping round once.
template <typename TextAt>
int FindEntry(int count, int startAfter, const QString& text, bool exact, TextAt textAt) {
  if (count <= 0) return -1;
  // With 4 entries and startAfter 2 the search looks at 3, 0, 1, 2, so the entry it started from
  // comes last and is found again if it is the sole match. After the last entry, start is 4 and
  // the modulo below brings it back to 0.
  int start = (startAfter < 0 || startAfter >= count) ? 0 : startAfter + 1;
  for (int k = 0; k < count; ++k) {
    int i = (start + k) % count;
    QString entry = textAt(i);
    bool match = exact ? QString::compare(entry, text, Qt::CaseInsensitive) == 0
                       : entry.startsWith(text, Qt::CaseInsensitive);
    if (match) return i;
  }
  return -1;
}

}  // namespace

// ---- CComboBox ----

static QComboBox* Combo(QWidget* w) { return qobject_cast<QComboBox*>(w); }

// Inserting never changes the selection or the edit text (a Qt combo would
// select the first entry put into an empty list).
static int ComboInsert(QComboBox* c, int index, const QString& text) {
  QSignalBlocker block(c);
  // The selection and the typed text are read before the insertion, since Qt may change both when
  // the list was empty.
  int current = c->currentIndex();
  QString editText = c->isEditable() ? c->currentText() : QString();
  c->insertItem(index, text);
  // With an entry selected nothing needs restoring, because Qt moves the current index along with
  // its entry. Otherwise the edit text must be set after the index, as setting the index to -1
  // empties it.
  if (current < 0) {
    c->setCurrentIndex(-1);
    if (c->isEditable()) c->setEditText(editText);
  }
  return index;
}

int CComboBox::AddString(const CString& text) {
  QComboBox* c = Combo(m_widget);
  if (!c) return CB_ERR;
  int index = c->count();
  // The order is kept by choosing the position here; the Qt combo itself is not told to sort.
  if (ControlStyleOf(c) & ws::CbsSort)
    index = SortedPosition(c->count(), text, [c](int i) { return c->itemText(i); });
  return ComboInsert(c, index, text);
}

// Puts the text where the caller says, even in a combo with the sort style. An index equal to the
// count appends, just as -1 does.
int CComboBox::InsertString(int index, const CString& text) {
  QComboBox* c = Combo(m_widget);
  if (!c || index < -1 || index > c->count()) return CB_ERR;
  return ComboInsert(c, index < 0 ? c->count() : index, text);
}

// Returns the number of entries left. An index after the removed one moves down by one, so a
// caller deleting several entries should go from the last to the first.
int CComboBox::DeleteString(int index) {
  QComboBox* c = Combo(m_widget);
  if (!c || index < 0 || index >= c->count()) return CB_ERR;
  QSignalBlocker block(c);
  int current = c->currentIndex();
  QString editText = c->isEditable() ? c->currentText() : QString();
  c->removeItem(index);
  // Qt would select a neighbour in place of the removed entry. `current` was read before the
  // removal, so it can still be compared with `index`.
  if (current == index) {  // the selected entry went: nothing is selected
    c->setCurrentIndex(-1);
    if (c->isEditable()) c->setEditText(editText);
  }
  return c->count();
}

void CComboBox::ResetContent() {
  QComboBox* c = Combo(m_widget);
  if (!c) return;
  QSignalBlocker block(c);
  c->clear();
  if (c->isEditable()) c->clearEditText();
}

int CComboBox::GetCount() const {
  QComboBox* c = Combo(m_widget);
  return c ? c->count() : 0;
}

int CComboBox::GetCurSel() const {
  QComboBox* c = Combo(m_widget);
  return c ? c->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int index) {
  QComboBox* c = Combo(m_widget);
  if (!c) return CB_ERR;
  QSignalBlocker block(c);
  // An index outside the list is not ignored: it drops the selection and the edit text. Passing -1
  // to do this on purpose therefore returns CB_ERR as well.
  if (index < 0 || index >= c->count()) {
    c->setCurrentIndex(-1);
    if (c->isEditable()) c->clearEditText();
    return CB_ERR;
  }
  c->setCurrentIndex(index);
  return index;
}

CString CComboBox::GetLBText(int index) const {
  QComboBox* c = Combo(m_widget);
  if (!c || index < 0 || index >= c->count()) return {};
  return c->itemText(index);
}

int CComboBox::FindString(int startAfter, const CString& text) const {
  QComboBox* c = Combo(m_widget);
  if (!c) return CB_ERR;
  return FindEntry(c->count(), startAfter, text, false, [c](int i) { return c->itemText(i); });
}

int CComboBox::FindStringExact(int startAfter, const CString& text) const {
  QComboBox* c = Combo(m_widget);
  if (!c) return CB_ERR;
  return FindEntry(c->count(), startAfter, text, true, [c](int i) { return c->itemText(i); });
}

// Matches by prefix, so "ab" can select "Abc"; the first match after startAfter wins.
int CComboBox::SelectString(int startAfter, const CString& text) {
  int index = FindString(startAfter, text);
  if (index < 0) return CB_ERR;  // the selection stays as it was
  return SetCurSel(index);
}

// ---- CListBox ----

static cuekit::ListBox* List(QWidget* w) { return dynamic_cast<cuekit::ListBox*>(w); }

int CListBox::AddString(const CString& text) {
  cuekit::ListBox* l = List(m_widget);
  if (!l) return LB_ERR;
  cuekit::ListBoxModel* m = l->entries;
  int index = m->Count();
  // Only the position is worked out here. InsertString does the insertion and keeps it from
  // notifying.
  if (ControlStyleOf(l) & ws::LbsSort)
    index = SortedPosition(m->Count(), text, [m](int i) { return m->Text(i); });
  return InsertString(index, text);
}

int CListBox::AddStrings(const QStringList& texts) {
  cuekit::ListBox* l = List(m_widget);
  if (!l || texts.isEmpty()) return LB_ERR;
  // In a sorted list the place of each text depends on those already in, so they go in one at a
  // time. The result is where the last one landed: "b" then "a" into an empty list returns 0.
  if (ControlStyleOf(l) & ws::LbsSort) {
    int last = LB_ERR;
    for (const QString& text : texts) last = AddString(text);
    return last;
  }
  cuekit::QuietChanges quiet(l->quiet);
  l->entries->Append(texts);
  // After an append the last text is the last entry: 2 texts added to 3 entries return 4.
  return l->entries->Count() - 1;
}

void CListBox::SetItemSource(int count, ItemSource text) {
  cuekit::ListBox* l = List(m_widget);
  if (!l) return;
  cuekit::QuietChanges quiet(l->quiet);
  // The function is kept and called later, long after this call has returned, so whatever it
  // refers to must live as long as the list uses it.
  l->entries->SetSource(count, std::move(text));
}

int CListBox::InsertString(int index, const CString& text) {
  cuekit::ListBox* l = List(m_widget);
  if (!l || index < -1 || index > l->entries->Count()) return LB_ERR;
  // Turned into a real position before the insertion, so that the caller gets the index of the new
  // entry and not -1.
  if (index < 0) index = l->entries->Count();
  cuekit::QuietChanges quiet(l->quiet);
  l->entries->Insert(index, text);
  return index;
}

int CListBox::DeleteString(int index) {
  cuekit::ListBox* l = List(m_widget);
  if (!l || index < 0 || index >= l->entries->Count()) return LB_ERR;
  cuekit::QuietChanges quiet(l->quiet);
  l->entries->Remove(index);
  return l->entries->Count();
}

void CListBox::ResetContent() {
  cuekit::ListBox* l = List(m_widget);
  if (!l) return;
  cuekit::QuietChanges quiet(l->quiet);
  l->entries->Clear();
}

int CListBox::GetCount() const {
  cuekit::ListBox* l = List(m_widget);
  return l ? l->entries->Count() : 0;
}

int CListBox::GetCurSel() const {
  cuekit::ListBox* l = List(m_widget);
  if (!l) return LB_ERR;
  // The selection is read and not the view's current index, because in Qt an entry can be current
  // without being selected.
  const QModelIndexList selected = l->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? LB_ERR : selected.first().row();
}

int CListBox::SetCurSel(int index) {
  cuekit::ListBox* l = List(m_widget);
  if (!l) return LB_ERR;
  cuekit::QuietChanges quiet(l->quiet);
  if (index < 0 || index >= l->entries->Count()) {
    // Clears the current entry along with the selection, so the keyboard does not go on from the
    // old one.
    l->selectionModel()->clear();
    return LB_ERR;
  }
  const QModelIndex entry = l->entries->index(index);
  // ClearAndSelect makes the entry both the current one and the only one selected. The scrolling
  // after it moves the list no further than needed to show the entry.
  l->selectionModel()->setCurrentIndex(entry, QItemSelectionModel::ClearAndSelect);
  l->scrollTo(entry);
  return index;
}

CString CListBox::GetText(int index) const {
  cuekit::ListBox* l = List(m_widget);
  return l ? l->entries->Text(index) : CString();
}

int CListBox::GetTopIndex() const {
  cuekit::ListBox* l = List(m_widget);
  if (!l) return 0;
  // A point just inside the top left corner hits the first visible entry, even one that is partly
  // scrolled out. An empty list has nothing there and answers 0.
  QModelIndex top = l->indexAt(QPoint(1, 1));
  return top.isValid() ? top.row() : 0;
}

int CListBox::SetTopIndex(int index) {
  // Any Qt item view will do here, so the count is taken from the view's model and not from the
  // list box's own entries.
  auto* view = qobject_cast<QAbstractItemView*>(m_widget);
  if (!view || !view->model() || index < 0 || index >= view->model()->rowCount()) return LB_ERR;
  view->scrollTo(view->model()->index(index, 0), QAbstractItemView::PositionAtTop);
  return 0;
}

int CListBox::GetDblClkItem(CString* text) const {
  // Row and text are read from properties stored on the widget, not from the list, which may have
  // changed since. A property never set, or a negative row, means no entry, and `text` is then
  // left untouched.
  const QVariant row = m_widget ? m_widget->property(cuekit::kDblClkRowProperty) : QVariant();
  if (!row.isValid() || row.toInt() < 0) return LB_ERR;
  if (text) *text = m_widget->property(cuekit::kDblClkTextProperty).toString();
  return row.toInt();
}

// ---- CProgressCtrl ----

static QProgressBar* Progress(QWidget* w) { return qobject_cast<QProgressBar*>(w); }

// An empty range (lower == upper) shows an empty bar, not Qt's busy bar.
void CProgressCtrl::SetRange(int lower, int upper) {
  QProgressBar* p = Progress(m_widget);
  if (!p) return;
  if (upper < lower) std::swap(lower, upper);
  int pos = p->value();  // Qt resets a bar whose value falls outside the new range
  // The true upper end is stored on the widget because the range given to Qt may be one wider, and
  // SetPos must not go into that extra step.
  p->setProperty("cueUpper", upper);
  // SetRange(5, 5) gives Qt the range 5 to 6 and the value 5, which shows as empty. Equal ends of
  // 0 would make Qt show its busy bar.
  p->setRange(lower, upper > lower ? upper : lower + 1);
  p->setValue(std::clamp(pos, lower, upper));
}

int CProgressCtrl::SetPos(int pos) {
  QProgressBar* p = Progress(m_widget);
  if (!p) return 0;
  int old = p->value();
  QVariant u = p->property("cueUpper");
  // A bar whose range was not set through SetRange has no such property, and Qt's own maximum
  // applies. For 0 to 100, a position of 150 becomes 100.
  int upper = u.isValid() ? u.toInt() : p->maximum();
  p->setValue(std::clamp(pos, p->minimum(), upper));
  return old;
}

int CProgressCtrl::GetPos() const {
  QProgressBar* p = Progress(m_widget);
  return p ? p->value() : 0;
}

// ---- CImageList ----

bool CImageList::Create(int cx, int cy) {
  // The old images go even when the new size is refused. The invalid size left behind then makes
  // Add fail until Create succeeds.
  m_images.clear();
  if (cx <= 0 || cy <= 0) {
    m_size = QSize();
    return false;
  }
  m_size = QSize(cx, cy);
  return true;
}

int CImageList::Add(const QPixmap& image) {
  if (!m_size.isValid() || image.isNull()) return -1;
  int first = static_cast<int>(m_images.size());
  // A picture 70 wide in a list of 16 wide images gives 4 images, and the last 6 columns are
  // dropped. One narrower than 16 would give 0 and still counts as one image.
  int count = std::max(1, image.width() / m_size.width());
  for (int i = 0; i < count; ++i) {
    QPixmap part = image.copy(i * m_size.width(), 0, m_size.width(),
                              std::min(image.height(), m_size.height()));
    // Every stored image must have the list's size. In a 16 x 16 list, a strip of 32 x 8 is cut
    // into two parts of 16 x 8, each stretched to 16 x 16; a taller strip loses its lower rows
    // instead.
    if (part.size() != m_size)
      part = part.scaled(m_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_images.push_back(part);
  }
  return first;
}

int CImageList::Add(const QPixmap& image, const QColor& mask) {
  if (image.isNull()) return -1;
  QPixmap masked = image;
  // The mask is made for the whole strip before it is cut, so each image takes its own part of the
  // transparency along. The caller's picture stays as it was, since `masked` is a copy.
  masked.setMask(image.createMaskFromColor(mask, Qt::MaskInColor));
  return Add(masked);
}

int CImageList::GetImageCount() const { return static_cast<int>(m_images.size()); }

QPixmap CImageList::Image(int index) const {
  if (index < 0 || index >= GetImageCount()) return {};
  return m_images[static_cast<size_t>(index)];
}

// ---- CListCtrl ----

static cuekit::ListView* ListView(QWidget* w) { return dynamic_cast<cuekit::ListView*>(w); }

int CListCtrl::InsertColumn(int col, const CString& heading, int format, int width) {
  cuekit::ListView* lv = ListView(m_widget);
  if (!lv || col < 0) return -1;
  // With 2 columns, a request for column 7 becomes column 2. The caller must go on with the
  // returned index, not the one it asked for.
  col = std::min(col, lv->rows->Columns());
  cuekit::QuietChanges quiet(lv->quiet);
  Qt::Alignment align = format == LVCFMT_RIGHT    ? Qt::AlignRight
                        : format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                  : Qt::AlignLeft;
  lv->rows->InsertColumn(col, heading, align);
  // The width can be set only once the column exists, so this follows the insertion.
  if (width >= 0) lv->setColumnWidth(col, width);
  return col;
}

bool CListCtrl::SetColumnWidth(int col, int width) {
  cuekit::ListView* lv = ListView(m_widget);
  if (!lv || col < 0 || col >= lv->rows->Columns()) return false;
  // The two automatic widths are negative numbers, so they are tested before the plain width. Both
  // do the same, as Qt's fitting takes the heading into account along with the cells. Other
  // negative widths are refused.
  if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER)
    lv->resizeColumnToContents(col);
  else if (width >= 0)
    lv->setColumnWidth(col, width);
  else
    return false;
  return true;
}

int CListCtrl::GetColumnWidth(int col) const {
  cuekit::ListView* lv = ListView(m_widget);
  if (!lv || col < 0 || col >= lv->rows->Columns()) return 0;
  return lv->columnWidth(col);
}

int CListCtrl::InsertItem(int index, const CString& text, int image) {
  cuekit::ListView* lv = ListView(m_widget);
  if (!lv || index < 0) return -1;
  // A row past the end is appended, and the returned index says where it went; SetItemText for the
  // other columns needs that one.
  index = std::min(index, lv->rows->Rows());
  cuekit::QuietChanges quiet(lv->quiet);
  lv->rows->InsertRow(index, text, image);
  return index;
}

bool CListCtrl::SetItemText(int item, int subItem, const CString& text) {
  cuekit::ListView* lv = ListView(m_widget);
  if (!lv) return false;
  cuekit::QuietChanges quiet(lv->quiet);
  return lv->rows->SetText(item, subItem, text);
}

CString CListCtrl::GetItemText(int item, int subItem) const {
  cuekit::ListView* lv = ListView(m_widget);
  return lv ? lv->rows->Text(item, subItem) : CString();
}

bool CListCtrl::DeleteAllItems() {
  cuekit::ListView* lv = ListView(m_widget);
  if (!lv) return false;
  cuekit::QuietChanges quiet(lv->quiet);
  lv->rows->ClearRows();
  return true;
}

int CListCtrl::GetItemCount() const {
  cuekit::ListView* lv = ListView(m_widget);
  return lv ? lv->rows->Rows() : 0;
}

void CListCtrl::SetItemSource(int count, ItemSource text) {
  cuekit::ListView* lv = ListView(m_widget);
  if (!lv) return;
  cuekit::QuietChanges quiet(lv->quiet);
  lv->rows->SetSource(count, std::move(text));
}

void CListCtrl::SetImageList(CImageList* list, int which) {
  cuekit::ListView* lv = ListView(m_widget);
  if (which != LVSIL_SMALL) return;
  m_smallImages = list;
  if (!lv) return;
  // The view is given the pointer and no copy of the images, and has to be told to fetch its icons
  // anew.
  lv->smallImages = list;
  lv->RefreshIcons();
}

bool CListCtrl::EnsureVisible(int item) {
  cuekit::ListView* lv = ListView(m_widget);
  if (!lv || item < 0 || item >= lv->rows->Rows()) return false;
  // Column 0 stands for the whole row; a row already in view does not move.
  lv->scrollTo(lv->rows->index(item, 0));
  return true;
}

uint32_t CListCtrl::SetExtendedStyle(uint32_t style) {
  cuekit::ListView* lv = ListView(m_widget);
  if (!lv) return 0;
  // Read before the new style is applied, so the caller can add a flag or put the old style back
  // later.
  uint32_t old = lv->extendedStyle;
  lv->ApplyExtendedStyle(style);
  return old;
}

uint32_t CListCtrl::GetExtendedStyle() const {
  cuekit::ListView* lv = ListView(m_widget);
  return lv ? lv->extendedStyle : 0;
}

int CListCtrl::GetSelectedItem() const {
  cuekit::ListView* lv = ListView(m_widget);
  if (!lv) return -1;
  int row = -1;
  // Qt lists selected cells in no promised order, and a row can appear once per column. Cells in
  // rows 5, 2 and 2 give 2.
  for (const QModelIndex& i : lv->selectionModel()->selectedIndexes())
    if (row < 0 || i.row() < row) row = i.row();
  return row;
}

// ---- CTabCtrl ----

static cuekit::TabBar* Tabs(QWidget* w) { return dynamic_cast<cuekit::TabBar*>(w); }

int CTabCtrl::InsertItem(int index, const CString& text) {
  cuekit::TabBar* t = Tabs(m_widget);
  if (!t || index < 0) return -1;
  index = std::min(index, t->count());
  // Qt makes the first tab put into an empty bar the current one and signals it; the block keeps
  // that from reaching the program.
  QSignalBlocker block(t);
  return t->insertTab(index, text);
}

int CTabCtrl::GetItemCount() const {
  cuekit::TabBar* t = Tabs(m_widget);
  return t ? t->count() : 0;
}

int CTabCtrl::GetCurSel() const {
  cuekit::TabBar* t = Tabs(m_widget);
  return t ? t->currentIndex() : -1;
}

int CTabCtrl::SetCurSel(int index) {
  // Unlike the combo and the list box, a bad index leaves the selection alone.
  cuekit::TabBar* t = Tabs(m_widget);
  if (!t || index < 0 || index >= t->count()) return -1;
  int previous = t->currentIndex();
  QSignalBlocker block(t);
  t->setCurrentIndex(index);
  return previous;
}

bool CTabCtrl::DeleteAllItems() {
  cuekit::TabBar* t = Tabs(m_widget);
  if (!t) return false;
  // Removing the current tab makes Qt choose another one, so without the block the program would
  // hear of selections that are about to vanish.
  QSignalBlocker block(t);
  while (t->count() > 0) t->removeTab(t->count() - 1);
  return true;
}

QSize CTabCtrl::SetItemSize(QSize size) {
  cuekit::TabBar* t = Tabs(m_widget);
  if (!t) return {};
  QSize old = t->itemSize;
  // Must be stored before the icon size is set, because that call starts the new layout.
  t->itemSize = size;
  t->setIconSize(t->iconSize());  // lays the tabs out again
  return old;
}
