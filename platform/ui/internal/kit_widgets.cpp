/*
 * Reads and sets the window text of widgets by trying their Qt classes in turn, and gives the
 * edit, list and tab widgets behaviour the plain Qt ones lack. Multi-line text passes between Qt's
 * line ends and "\r\n" through the two conversion helpers. The list under a click is found from
 * window coordinates. The aim of a held click is only a borrowed pointer, which the exchange
 * runner sets before it delivers the click and sets back to null afterwards.
 */
#include "platform/ui/internal/kit_widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

#include "platform/ui/controls.h"

namespace cuekit {

int ControlIdOf(const QWidget* w) {
  if (!w) return -1;
  QVariant v = w->property(kIdProperty);
  return v.isValid() ? v.toInt() : -1;
}

uint32_t ControlStyleOf(const QWidget* w) {
  if (!w) return 0;
  return w->property(kStyleProperty).toUInt();
}

// Each of the three line ends becomes two characters, so "a\nb" grows from 3 to 4. A '\r' already
// there is copied as it is, so the text must come with bare line ends, or "\r\n" turns into
// "\r\r\n".
QString ToCrLf(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 16);
  for (QChar c : text) {
    if (c == u'\n' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
      out += QStringLiteral("\r\n");
    else
      out += c;
  }
  return out;
}

QString FromCrLf(const QString& text) {
  QString out = text;
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return out;
}

QString WindowTextOf(const QWidget* w) {
  if (!w) return {};
  // Asked first, so a top-level widget gives its title whatever its class.
  if (w->isWindow()) return w->windowTitle();
  if (auto e = qobject_cast<const QLineEdit*>(w)) return e->text();
  if (auto e = qobject_cast<const QPlainTextEdit*>(w)) {
    // toRawText keeps non-breaking spaces; its paragraph separators become "\r\n".
    return ToCrLf(e->document()->toRawText());
  }
  if (auto c = qobject_cast<const QComboBox*>(w)) return c->currentText();
  if (auto b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  if (auto g = qobject_cast<const QGroupBox*>(w)) return g->title();
  if (auto l = qobject_cast<const QLabel*>(w)) return l->text();
  return w->windowTitle();
}

void SetWindowTextOf(QWidget* w, const QString& text) {
  if (!w) return;
  if (w->isWindow()) {
    w->setWindowTitle(text);
  } else if (auto e = qobject_cast<QLineEdit*>(w)) {
    e->setText(text);
  } else if (auto e = qobject_cast<QPlainTextEdit*>(w)) {
    e->setPlainText(FromCrLf(text));
  } else if (auto c = qobject_cast<QComboBox*>(w)) {
    // A combo box that is not editable keeps its text: the call changes nothing.
    if (c->isEditable()) c->setEditText(text);
  } else if (auto b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(text);
  } else if (auto g = qobject_cast<QGroupBox*>(w)) {
    g->setTitle(text);
  } else if (auto l = qobject_cast<QLabel*>(w)) {
    l->setText(text);
  } else {
    w->setWindowTitle(text);
  }
}

PlainEdit::PlainEdit(QWidget* parent) : QPlainTextEdit(parent) {
  connect(this, &QPlainTextEdit::textChanged, this, [this] { Enforce(); });
}

void PlainEdit::keyPressEvent(QKeyEvent* e) {
  if (!isReadOnly() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
    insertPlainText(QStringLiteral("\n"));
    ensureCursorVisible();
    e->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}

void PlainEdit::SetLimit(int chars) {
  m_limit = chars > 0 ? chars : 0;
  Enforce();
}

// Text beyond the limit is refused: what was just typed or pasted past the
// limit is taken away again before the cursor.
void PlainEdit::Enforce() {
  // Taking text away raises textChanged, which calls this again; m_enforcing ends that inner call
  // at once.
  if (m_limit <= 0 || m_enforcing) return;
  // characterCount also counts the document's closing paragraph separator, so an empty edit has 1.
  int length = document()->characterCount() - 1;
  if (length <= m_limit) return;
  m_enforcing = true;
  int excess = length - m_limit;
  QTextCursor c = textCursor();
  int end = c.position();
  // With limit 10, length 13 and the cursor at 8, positions 5 to 8 are cut. With the cursor at 2
  // only two characters stand before it, fewer than the excess of 3, so 10 to 13 are cut instead.
  int start = std::max(0, end - excess);
  if (end - start < excess) {  // not enough before the cursor: cut the end
    c.movePosition(QTextCursor::End);
    end = c.position();
    start = end - excess;
  }
  c.setPosition(start);
  c.setPosition(end, QTextCursor::KeepAnchor);
  c.removeSelectedText();
  setTextCursor(c);
  m_enforcing = false;
}

ListBox::ListBox(QWidget* parent) : QListView(parent), entries(new ListBoxModel(this)) {
  setModel(entries);
}

ListView::ListView(QWidget* parent) : QTableView(parent), rows(new ListViewModel(this)) {
  setModel(rows);
  verticalHeader()->hide();
  horizontalHeader()->setMinimumSectionSize(0);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  // Every row has the same height: nothing asks each row for its size.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  ApplyExtendedStyle(0);
}

void ListView::ApplyExtendedStyle(uint32_t style) {
  extendedStyle = style;
  setShowGrid((style & 0x1) != 0);  // LVS_EX_GRIDLINES
  // Selection is by row either way; LVS_EX_FULLROWSELECT only changes how far
  // the highlight reaches, which the row highlight covers.
}

void ListView::RefreshIcons() {
  std::vector<QIcon> icons;
  // Without an image list the model gets an empty vector and the rows show no picture.
  if (smallImages) {
    setIconSize(smallImages->GetImageSize());
    for (int i = 0; i < smallImages->GetImageCount(); ++i)
      icons.emplace_back(smallImages->Image(i));
  }
  rows->SetImages(std::move(icons));
  // The taller of text and picture decides: a font height of 16 and pictures 32 high give max(20,
  // 34) = 34.
  int rowHeight = fontMetrics().height() + 4;
  if (smallImages) rowHeight = std::max(rowHeight, smallImages->GetImageSize().height() + 2);
  verticalHeader()->setDefaultSectionSize(rowHeight);
}

QSize TabBar::tabSizeHint(int index) const {
  // Width and height are fixed independently of each other. The strip's own height is a usable
  // bound only once it has been given a size, hence the WA_Resized test.
  QSize s = QTabBar::tabSizeHint(index);
  if (itemSize.width() > 0) s.setWidth(itemSize.width());
  // A template sizes a tab strip for the tabs its system draws; a style
  // that pads more would draw them taller than the strip, their labels cut
  // off by the control below. The tabs take the strip's height at most.
  if (itemSize.height() > 0)
    s.setHeight(itemSize.height());
  else if (testAttribute(Qt::WA_Resized))
    s.setHeight(std::min(s.height(), height()));
  return s;
}

namespace {
const ListAim* g_heldAim = nullptr;
}  // namespace

ListAim AimAt(QWindow* window, const QPointF& pos) {
  ListAim aim;
  QWidget* top = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->windowHandle() == window) {
      top = w;
      break;
    }
  }
  if (!top) return aim;
  // childAt gives the innermost widget, which over a list's entries is the viewport, so the list
  // is its parent. Over a scroll bar the test fails and the aim has no view.
  QWidget* child = top->childAt(pos.toPoint());
  auto* view = child ? qobject_cast<QAbstractItemView*>(child->parentWidget()) : nullptr;
  if (!view || view->viewport() != child) return aim;
  aim.view = view;
  // indexAt expects viewport coordinates. Below the last entry the index is invalid: the view
  // stays set and the row stays -1. The text is copied now because the list may change before a
  // held click is delivered.
  const QModelIndex index = view->indexAt(child->mapFrom(top, pos.toPoint()));
  if (index.isValid()) {
    aim.row = index.row();
    aim.text = index.data(Qt::DisplayRole).toString();
  }
  return aim;
}

void SetHeldAim(const ListAim* aim) { g_heldAim = aim; }
const ListAim* HeldAim() { return g_heldAim; }

}  // namespace cuekit
