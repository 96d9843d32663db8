// The widgets of a dialog template's controls: one maker per control class.
#include "platform/ui/internal/control_factory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolTip>
#include <algorithm>

#include "platform/ui/internal/kit_widgets.h"
#include "platform/ui/resources.h"

namespace cuekit {
namespace {

QWidget* MakeButton(const DialogItem& item, QWidget* parent, bool& groupBox, bool& defaultButton) {
  QString text = QString::fromStdString(item.text);
  // The low four bits hold one type number, not separate flags, so they are compared as a whole; 3
  // is an auto check box, not 1 and 2 together.
  switch (item.style & 0xF) {
    case ws::BsGroupBox: {
      groupBox = true;
      return new QGroupBox(text, parent);
    }
    case 2:  // BS_CHECKBOX
    case ws::BsAutoCheckBox:
    case 5:    // BS_3STATE
    case 6: {  // BS_AUTO3STATE
      auto* box = new QCheckBox(text, parent);
      // Types 5 and 6 get the third, undetermined state; 2 and 3 stay two-state.
      box->setTristate((item.style & 0xF) >= 5);
      return box;
    }
    case 4:    // BS_RADIOBUTTON
    case 9: {  // BS_AUTORADIOBUTTON
      auto* radio = new QRadioButton(text, parent);
      // Qt would otherwise treat all radio buttons under one parent as a single group, so checking
      // one would clear buttons that belong to another group of the template.
      radio->setAutoExclusive(false);
      return radio;
    }
    default: {
      auto* button = new QPushButton(text, parent);
      // The dialog decides what Enter does, not Qt's default-button logic.
      button->setAutoDefault(false);
      button->setDefault(false);
      // The flag is the only trace of the default style, as the widget itself is left plain. The
      // check box and radio branches do not touch it.
      defaultButton = (item.style & 0xF) == ws::BsDefPushButton;
      return button;
    }
  }
}

QWidget* MakeEdit(const DialogItem& item, QWidget* parent) {
  if (item.style & ws::EsMultiline) {
    auto* edit = new PlainEdit(parent);
    edit->setReadOnly(item.style & ws::EsReadOnly);
    // Tab moves on to the next control instead of typing a tab character.
    edit->setTabChangesFocus(true);
    edit->setVerticalScrollBarPolicy((item.style & ws::VScroll) ? Qt::ScrollBarAlwaysOn
                                                                : Qt::ScrollBarAlwaysOff);
    // Either horizontal style turns wrapping off, but only ws::HScroll also shows a bar; with
    // ws::EsAutoHScroll alone, long lines run on without one.
    bool wraps = !(item.style & (ws::HScroll | ws::EsAutoHScroll));
    edit->setLineWrapMode(wraps ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    edit->setHorizontalScrollBarPolicy((item.style & ws::HScroll) ? Qt::ScrollBarAlwaysOn
                                                                  : Qt::ScrollBarAlwaysOff);
    return edit;
  }
  auto* edit = new QLineEdit(parent);
  edit->setReadOnly(item.style & ws::EsReadOnly);
  if (item.style & 0x20) edit->setEchoMode(QLineEdit::Password);  // ES_PASSWORD
  // The low two bits hold the alignment: 0 keeps the default, 1 centres, 2 aligns right.
  if ((item.style & 3) == 1) edit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  if ((item.style & 3) == 2) edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return edit;
}

QWidget* MakeStatic(const DialogItem& item, QWidget* parent) {
  // The mask drops flags such as ws::SsNotify: 0x10E & 0x1F leaves 0xE, a bitmap.
  uint32_t type = item.style & 0x1F;
  QString text = QString::fromStdString(item.text);
  // Types 4 to 6 are filled rectangles and 7 to 9 are outlines, each run in the order black, gray,
  // white; ws::SsBlackFrame (7) is thus a black outline.
  if (type >= 4 && type <= 9) {  // black/gray/white rectangles and frames
    auto* frame = new QFrame(parent);
    QColor colour = (type == 4 || type == 7)   ? QColor(Qt::black)
                    : (type == 5 || type == 8) ? QColor(Qt::gray)
                                               : QColor(Qt::white);
    QPalette pal = frame->palette();
    if (type >= 7) {
      frame->setFrameStyle(QFrame::Box | QFrame::Plain);
      frame->setLineWidth(1);
      pal.setColor(QPalette::WindowText, colour);
    } else {
      // A plain frame paints no background of its own, so without this the fill colour would not
      // show.
      frame->setAutoFillBackground(true);
      pal.setColor(QPalette::Window, colour);
    }
    frame->setPalette(pal);
    return frame;
  }
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);  // texts from outside are never markup
  if (type == ws::SsIcon || type == ws::SsBitmap) {
    bool numbered = text.startsWith(u'#');
    // "#128" gives 128; text after the # that is not a number gives 0. Without the # no resource
    // is looked up and the picture stays empty.
    int resource = numbered ? text.mid(1).toInt() : 0;
    if (type == ws::SsIcon) {
      QIcon icon = numbered ? LoadIconResource(resource) : QIcon();
      label->setPixmap(icon.pixmap(32, 32));
    } else {
      label->setPixmap(numbered ? LoadBitmapResource(resource) : QPixmap());
    }
    return label;
  }
  label->setText(text);
  Qt::Alignment horizontal = type == 1   ? Qt::AlignHCenter
                             : type == 2 ? Qt::AlignRight
                                         : Qt::AlignLeft;
  label->setAlignment(horizontal | Qt::AlignTop);
  // Types 0 to 2 wrap. ws::SsLeftNoWordWrap (0xC) falls through to left alignment above and stays
  // on one line here.
  label->setWordWrap(type <= 2);
  return label;
}

// A list box line wider than the list is cut at its edge: hovering over it
// shows its whole text, so no line's end is out of reach.
class WholeLineTips : public QObject {
 public:
  // The list is the parent, so the filter is deleted with it and m_list does not outlive its
  // target.
  explicit WholeLineTips(QListView* list) : QObject(list), m_list(list) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Tool tip events reach the viewport, not the list, and their position is in viewport
    // coordinates, which indexAt expects.
    if (event->type() != QEvent::ToolTip || watched != m_list->viewport()) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = m_list->indexAt(help->pos());
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect cell = m_list->visualRect(index);
    // The text starts a few pixels into its cell; a tip only when it runs past the viewport.
    const int needed = cell.left() + m_list->fontMetrics().horizontalAdvance(text) + 4;
    // With the cell at 0 and a text 210 pixels wide, 214 is needed, so a 200 pixel viewport shows
    // the tip. Scrolling sideways makes cell.left() negative, and the tip stops once the line's
    // end is in view.
    if (index.isValid() && needed > m_list->viewport()->width()) {
      // Lines carry the server's texts (song titles): shown as typed, never
      // read as markup.
      QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap),
                         m_list->viewport(), cell);
    } else {
      // Takes away a tip still showing for another line when this one fits or the pointer is over
      // no line.
      QToolTip::hideText();
    }
    // Handled in both cases, so the view's own tool tip handling does not run as well.
    return true;
  }

 private:
  QListView* m_list;
};

QWidget* MakeListBox(const DialogItem& item, QWidget* parent) {
  auto* list = new ListBox(parent);
  list->viewport()->installEventFilter(new WholeLineTips(list));
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // Lets the view measure one row for all of them, which holds only while the rows are equally
  // high.
  list->setUniformItemSizes(true);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setTextElideMode(Qt::ElideNone);
  bool alwaysBar = item.style & 0x1000;  // LBS_DISABLENOSCROLL
  // ws::VScroll decides first: without it there is no bar, even if the always-shown bit is set.
  list->setVerticalScrollBarPolicy(!(item.style & ws::VScroll) ? Qt::ScrollBarAlwaysOff
                                   : alwaysBar                 ? Qt::ScrollBarAlwaysOn
                                                               : Qt::ScrollBarAsNeeded);
  list->setHorizontalScrollBarPolicy((item.style & ws::HScroll) ? Qt::ScrollBarAsNeeded
                                                                : Qt::ScrollBarAlwaysOff);
  return list;
}

// A combo's height in the template covers the field and its opened list together. dropDownPixels
// is that whole height and fieldPixels the closed field, so their difference is the room for rows.
QWidget* MakeCombo(const DialogItem& item, QWidget* parent, int dropDownPixels, int fieldPixels) {
  auto* combo = new QComboBox(parent);
  uint32_t type = item.style & 3;
  // Type 3, the drop-down list, stays uneditable. For the others, Enter must not add the typed
  // text to the list, and Qt's completion of typed text is turned off.
  if (type == 1 || type == ws::CbsDropDown) {  // CBS_SIMPLE, CBS_DROPDOWN
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
  }
  int rowHeight = QFontMetrics(parent->font()).height() + 2;
  // A height of 130 with a field of 20 and rows of 18 shows 110 / 18 = 6 rows. The outer max keeps
  // one row when the template leaves no room; the inner one prevents a division by zero.
  combo->setMaxVisibleItems(std::max(1, (dropDownPixels - fieldPixels) / std::max(1, rowHeight)));
  return combo;
}

QWidget* MakeListView(const DialogItem& item, QWidget* parent) {
  auto* view = new ListView(parent);
  view->setSelectionMode((item.style & ws::LvsSingleSel) ? QAbstractItemView::SingleSelection
                                                         : QAbstractItemView::ExtendedSelection);
  if (item.style & 0x4000) view->horizontalHeader()->hide();  // LVS_NOCOLUMNHEADER
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view->RefreshIcons();
  return view;
}

QWidget* MakeTabs(QWidget* parent) {
  auto* tabs = new TabBar(parent);
  tabs->setExpanding(false);
  tabs->setDrawBase(true);
  // Tabs that do not fit are reached by scroll buttons, with their texts kept whole rather than
  // shortened.
  tabs->setUsesScrollButtons(true);
  tabs->setElideMode(Qt::ElideNone);
  return tabs;
}

QWidget* MakeProgress(const DialogItem& item, QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  if (item.style & 4) bar->setOrientation(Qt::Vertical);  // PBS_VERTICAL
  return bar;
}

}  // namespace

// Maps the item's place to pixels, lets the maker for its class build the widget, then applies
// what all classes share: name, properties, geometry, enabled and visible state. Only style is
// read, not notStyle, so the default bits must already be in it, as in an item from
// ParseDialogTemplate.
MadeControl MakeControl(const DialogItem& item, QWidget* parent, DialogBaseUnits units) {
  MadeControl made;
  QRect place = ::MapDialogRect(QRect(item.x, item.y, item.cx, item.cy), units);
  QWidget* w = nullptr;
  switch (item.cls) {
    case ControlClass::Button:
      w = MakeButton(item, parent, made.groupBox, made.defaultButton);
      break;
    case ControlClass::Edit:
      w = MakeEdit(item, parent);
      break;
    case ControlClass::Static:
      w = MakeStatic(item, parent);
      break;
    case ControlClass::ListBox:
      w = MakeListBox(item, parent);
      break;
    case ControlClass::ComboBox: {
      const int field = ::MapDialogRect(QRect(0, 0, 0, kComboFieldHeight), units).height();
      w = MakeCombo(item, parent, place.height(), field);
      // The maker needs the full height for its row count, so the place is cut down to the closed
      // field only after that call.
      place.setHeight(field);
      break;
    }
    case ControlClass::Progress:
      w = MakeProgress(item, parent);
      break;
    case ControlClass::ListView:
      w = MakeListView(item, parent);
      break;
    case ControlClass::TabControl:
      w = MakeTabs(parent);
      break;
  }
  // A class value outside the enum reaches no maker; the result then goes back before its widget
  // is set.
  if (!w) return made;
  uint32_t type = item.style & 0x1F;
  // Types 3 and 0xE lie outside the rectangle range in MakeStatic, so the widget is a QLabel here
  // and the cast holds.
  if (item.cls == ControlClass::Static && (type == ws::SsIcon || type == ws::SsBitmap)) {
    // Picture statics take the size of their picture.
    auto* label = static_cast<QLabel*>(w);
    // Measured in device-independent pixels: a 64 pixel picture at ratio 2 takes 32. A missing
    // picture keeps a 32 by 32 place.
    QSize size =
        label->pixmap().isNull() ? QSize(32, 32) : label->pixmap().deviceIndependentSize().toSize();
    place.setSize(size);
  }
  // Labels and group boxes share the id -1 and so the name "ctl-1"; the name identifies one widget
  // only where the id is unique.
  w->setObjectName(QStringLiteral("ctl%1").arg(item.id));
  w->setProperty(kIdProperty, item.id);
  w->setProperty(kStyleProperty, item.style);
  w->setGeometry(place);
  if (item.style & ws::Disabled) w->setEnabled(false);
  // Hiding it explicitly keeps the control hidden when its parent is shown, which would otherwise
  // show it too.
  if (!(item.style & ws::Visible)) w->setHidden(true);
  made.widget = w;
  return made;
}

}  // namespace cuekit
