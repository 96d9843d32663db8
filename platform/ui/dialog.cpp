// CDialog over QDialog: widgets from the template bytes, message map,
// timers by id, and the dialog keys.
#include "platform/ui/dialog.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcutEvent>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <map>
#include <optional>

#include "platform/ui/dialog_template.h"
#include "platform/ui/internal/destroyed_window.h"
#include "platform/ui/internal/kit_widgets.h"
#include "platform/ui/internal/scrolling_face.h"
#include "platform/ui/resources.h"

namespace {

// The CJK font the set-up installs, standing in for faces Linux lacks.
const char kFallbackFace[] = "WenQuanYi Micro Hei";

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long p = static_cast<long long>(number) * numerator;
  long long half = denominator / 2;
  long long r =
      ((p < 0) != (denominator < 0)) ? (p - half) / denominator : (p + half) / denominator;
  return static_cast<int>(r);
}

// The visible height of a combo box in dialog units; the template's height
// is the height of the box with its list dropped down.
constexpr int kComboFieldHeight = 13;

// The room a face that scrolls keeps past its last control, in dialog units.
constexpr int kFaceMargin = 2;

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  QFontMetrics fm(font);
  int width =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {(width / 26 + 1) / 2, fm.height()};
}

QRect MapDialogRect(const QRect& du, DialogBaseUnits units) {
  return QRect(MulDiv(du.x(), units.x, 4), MulDiv(du.y(), units.y, 8),
               MulDiv(du.width(), units.x, 4), MulDiv(du.height(), units.y, 8));
}

QFont DialogFont(const QString& face, int pointSize) {
  if (pointSize <= 0) pointSize = 9;
  const QStringList families = QFontDatabase::families();
  QString family;
  if (!face.isEmpty() && families.contains(face, Qt::CaseInsensitive))
    family = face;
  else if (families.contains(QString::fromLatin1(kFallbackFace), Qt::CaseInsensitive))
    family = QString::fromLatin1(kFallbackFace);
  QFont font = family.isEmpty() ? QFont() : QFont(family);
  font.setPointSize(pointSize);
  return font;
}

QFont HandheldDialogFont(const QString& face, int pointSize) {
  QFont font = DialogFont(face, pointSize);
  const int pixels = (std::max(pointSize, 1) * 96 + 36) / 72;
  font.setPixelSize(pixels);
  for (int size = pixels; size > 6 && BaseUnitsOf(font).x > pixels / 2;) font.setPixelSize(--size);
  return font;
}

// ---------------------------------------------------------------------------

struct DialogHost;

struct CDialog::Impl {
  QPointer<DialogHost> host;
  QPointer<cuekit::ScrollingFace> scrolling;  // only for a dialog whose face scrolls
  std::vector<QPointer<QWidget>> controls;  // template order
  std::map<int, QPointer<QWidget>> byId;    // the first control of each id
  std::map<int, std::unique_ptr<CWnd>> wrappers;
  std::vector<MessageMapEntry> messageMap;
  QObject timerOwner;
  std::map<int, QTimer*> timers;
  struct MenuEntry {
    QString text;
    unsigned id;
  };
  std::vector<MenuEntry> systemMenu;
  int defaultButtonId = 0;
  int modalResult = -1;
  bool ended = false;
  bool inModal = false;
  bool ranModal = false;
  bool created = false;
};

// The QDialog of a CDialog. It routes the dialog keys, the close box, painting
// and the context menu to its owner.
struct DialogHost : public QDialog {
  DialogHost(CDialog* o, QWidget* parent, Qt::WindowFlags flags)
      : QDialog(parent, flags), owner(o) {}

  CDialog* owner;
  QPointer<QMenu> systemMenu;

  // A command from a button or a key: the message map's handler for a click
  // of `id`, else the base handling of IDOK and IDCANCEL.
  static void Command(CDialog* dlg, int id) {
    for (const MessageMapEntry& e : dlg->d->messageMap) {
      if (e.id == id && e.code == Notify::Clicked) {
        if (e.handler) e.handler();
        return;
      }
    }
    if (id == IDOK)
      dlg->OnOK();
    else if (id == IDCANCEL)
      dlg->OnCancel();
  }

  static void Notification(CDialog* dlg, int id, Notify code) {
    if (code == Notify::Clicked) return Command(dlg, id);
    for (const MessageMapEntry& e : dlg->d->messageMap) {
      if (e.id == id && e.code == code) {
        if (e.handler) e.handler();
        return;
      }
    }
  }

  // Enter outside a push button: the default button's command, or IDOK when
  // the template names no default button; nothing when that button is disabled.
  void EnterPressed() {
    int id = owner->d->defaultButtonId ? owner->d->defaultButtonId : IDOK;
    QWidget* button = owner->ControlWidget(id);
    if (button && !button->isEnabled()) return;
    Command(owner, id);
  }

  void keyPressEvent(QKeyEvent* e) override {
    if (!owner) return QDialog::keyPressEvent(e);
    switch (e->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // Reached only from controls that leave Enter to the dialog. A
        // multi-line edit keeps Enter for itself as a new line (whatever its
        // ES_WANTRETURN style), so a typed announcement is never lost by a
        // key press that would otherwise end the dialog.
        e->accept();
        EnterPressed();
        return;
      case Qt::Key_Escape:
        e->accept();
        Command(owner, IDCANCEL);
        return;
      case Qt::Key_F1:
        // Help: F1 alone (Shift+F1 is Qt's "What's This?").
        if (e->modifiers() == Qt::NoModifier && owner->OnHelpInfo()) {
          e->accept();
          return;
        }
        break;
      case Qt::Key_Space:
        if (e->modifiers() & Qt::AltModifier) {
          e->accept();
          ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
          return;
        }
        break;
      default:
        break;
    }
    QWidget::keyPressEvent(e);  // not QDialog's: the kit decides about Enter and Esc
  }

  // A push button with the focus takes Enter as a click of itself. A
  // double-click anywhere in a list (on an entry or below the last one)
  // notifies, as a list box does; the handler looks at the selection.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (owner && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      if (auto* view = qobject_cast<QAbstractItemView*>(watched->parent());
          view && view->viewport() == watched) {
        // The entry the user double-clicked: for a double-click held while an
        // exchange ran, the one the list showed then; else the one under the
        // pointer now.
        const cuekit::ListAim* held = cuekit::HeldAim();
        int row = -1;
        QString text;
        if (held && held->view == view) {
          row = held->row;
          text = held->text;
        } else {
          const QModelIndex index =
              view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
          if (index.isValid()) {
            row = index.row();
            text = index.data(Qt::DisplayRole).toString();
          }
        }
        view->setProperty(cuekit::kDblClkRowProperty, row);
        view->setProperty(cuekit::kDblClkTextProperty, text);
        QPointer<QObject> alive = watched;
        Notification(owner, cuekit::ControlIdOf(view), Notify::DblClk);
        return !alive;
      }
    }
    // A button's mnemonic (Alt+letter) clicks it at once, as a click with
    // the mouse does. Qt's own answer is a delayed click that merges
    // presses coming within 100 ms and lets a later click overtake it, so
    // keys handled in a row after an exchange would be lost or reordered.
    // An ambiguous mnemonic moves the focus, as Qt does.
    if (owner && event->type() == QEvent::Shortcut) {
      auto* shortcut = static_cast<QShortcutEvent*>(event);
      auto* button = qobject_cast<QPushButton*>(watched);
      if (button && !shortcut->isAmbiguous()) {
        if (button->isEnabled()) button->click();
        return true;
      }
    }
    if (owner && event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(watched)) {
          if (button->isEnabled()) button->click();
          return true;
        }
      }
    }
    return QDialog::eventFilter(watched, event);
  }

  // A tip of the dialog's own for the control under the pointer (or for the
  // scroll area whose viewport it is); false when the dialog has none, so
  // the control's own tip (a list's whole line) shows instead.
  bool ShowDialogTip(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    QWidget* control = widget;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget());
        area && area->viewport() == widget)
      control = area;
    const int id = cuekit::ControlIdOf(control);
    if (id == -1) return false;
    const QString text = owner->OnNeedToolTipText(id);
    if (text.isEmpty()) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    // Plain text, never markup, wrapped to the tip's width.
    QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal),
                       widget);
    return true;
  }

  // The close box goes the way of Esc: the IDCANCEL command.
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    if (owner) Command(owner, IDCANCEL);
  }
  void reject() override {
    if (owner)
      Command(owner, IDCANCEL);
    else
      QDialog::reject();
  }
  void accept() override {
    if (owner)
      Command(owner, IDOK);
    else
      QDialog::accept();
  }

  void paintEvent(QPaintEvent* e) override {
    QDialog::paintEvent(e);
    if (owner) owner->OnPaint();
  }

  void resizeEvent(QResizeEvent* e) override {
    QDialog::resizeEvent(e);
    if (owner && owner->d->scrolling) owner->d->scrolling->FitWindow();
    if (owner && owner->d->created) owner->OnSize(0, width(), height());
  }

  // The window managers of Linux give an application no place in a window's
  // system menu, so the entries appended to it are offered here instead: a
  // context menu on the dialog's face (its background, a label, a frame or a
  // group box), and on Alt+Space.
  void contextMenuEvent(QContextMenuEvent* e) override {
    if (!owner || owner->d->systemMenu.empty()) return e->ignore();
    QWidget* child = childAt(e->pos());
    const cuekit::ScrollingFace* scrolling = owner->d->scrolling;
    bool face = !child || (scrolling && (child == scrolling->face() || child == scrolling->viewport())) ||
                qobject_cast<QLabel*>(child) || qobject_cast<QGroupBox*>(child) ||
                child->metaObject() == &QFrame::staticMetaObject;
    if (!face) return e->ignore();
    e->accept();
    ShowSystemMenu(e->globalPos());
  }

  // The window goes with its controls, timers and menu entries; a later
  // Create builds it anew from the template.
  static void DestroyWindow(CDialog* dlg) {
    CDialog::Impl& d = *dlg->d;
    for (auto& [id, timer] : d.timers) timer->stop();
    if (d.host) {
      d.host->owner = nullptr;
      delete d.host.data();
    }
    d.controls.clear();
    d.byId.clear();
    d.wrappers.clear();
    d.messageMap.clear();
    d.systemMenu.clear();
    d.defaultButtonId = 0;
    d.modalResult = -1;
    d.ended = d.inModal = d.ranModal = d.created = false;
  }

  void ShowSystemMenu(const QPoint& globalPos) {
    if (!owner || owner->d->systemMenu.empty()) return;
    delete systemMenu;
    systemMenu = new QMenu(this);
    systemMenu->setObjectName(QStringLiteral("systemMenu"));
    systemMenu->setAttribute(Qt::WA_DeleteOnClose);
    for (const CDialog::Impl::MenuEntry& entry : owner->d->systemMenu) {
      if (entry.text.isEmpty()) {
        systemMenu->addSeparator();
        continue;
      }
      unsigned id = entry.id;
      QAction* action = systemMenu->addAction(entry.text);
      action->setData(id);
      QObject::connect(action, &QAction::triggered, this, [this, id] {
        if (owner) owner->OnSysCommand(id);
      });
    }
    systemMenu->popup(globalPos);
  }
};

// Asks the dialog for a tip of its own for the control under the pointer
// (installed on every control with an id, and on its viewport).
struct DialogTips : public QObject {
  explicit DialogTips(DialogHost* h) : QObject(h), host(h) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip || !host->owner) return false;
    return host->ShowDialogTip(watched, event);
  }
  DialogHost* host;
};

// ---------------------------------------------------------------------------

namespace {

QWidget* MakeButton(const DialogItem& item, QWidget* parent, bool& groupBox, bool& defaultButton) {
  QString text = QString::fromStdString(item.text);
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
      box->setTristate((item.style & 0xF) >= 5);
      return box;
    }
    case 4:    // BS_RADIOBUTTON
    case 9: {  // BS_AUTORADIOBUTTON
      auto* radio = new QRadioButton(text, parent);
      radio->setAutoExclusive(false);
      return radio;
    }
    default: {
      auto* button = new QPushButton(text, parent);
      // The dialog decides what Enter does, not Qt's default-button logic.
      button->setAutoDefault(false);
      button->setDefault(false);
      defaultButton = (item.style & 0xF) == ws::BsDefPushButton;
      return button;
    }
  }
}

QWidget* MakeEdit(const DialogItem& item, QWidget* parent) {
  if (item.style & ws::EsMultiline) {
    auto* edit = new cuekit::PlainEdit(parent);
    edit->setReadOnly(item.style & ws::EsReadOnly);
    edit->setTabChangesFocus(true);
    edit->setVerticalScrollBarPolicy((item.style & ws::VScroll) ? Qt::ScrollBarAlwaysOn
                                                                : Qt::ScrollBarAlwaysOff);
    bool wraps = !(item.style & (ws::HScroll | ws::EsAutoHScroll));
    edit->setLineWrapMode(wraps ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    edit->setHorizontalScrollBarPolicy((item.style & ws::HScroll) ? Qt::ScrollBarAlwaysOn
                                                                  : Qt::ScrollBarAlwaysOff);
    return edit;
  }
  auto* edit = new QLineEdit(parent);
  edit->setReadOnly(item.style & ws::EsReadOnly);
  if (item.style & 0x20) edit->setEchoMode(QLineEdit::Password);  // ES_PASSWORD
  if ((item.style & 3) == 1) edit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  if ((item.style & 3) == 2) edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return edit;
}

QWidget* MakeStatic(const DialogItem& item, QWidget* parent) {
  uint32_t type = item.style & 0x1F;
  QString text = QString::fromStdString(item.text);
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
  label->setWordWrap(type <= 2);
  return label;
}

// A list box line wider than the list is cut at its edge: hovering over it
// shows its whole text, so no line's end is out of reach.
class WholeLineTips : public QObject {
 public:
  explicit WholeLineTips(QListView* list) : QObject(list), m_list(list) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip || watched != m_list->viewport()) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = m_list->indexAt(help->pos());
    const QString text = index.data(Qt::DisplayRole).toString();
    const QRect cell = m_list->visualRect(index);
    // The text starts a few pixels into its cell; a tip only when it runs past the viewport.
    const int needed = cell.left() + m_list->fontMetrics().horizontalAdvance(text) + 4;
    if (index.isValid() && needed > m_list->viewport()->width()) {
      // Lines carry the server's texts (song titles): shown as typed, never
      // read as markup.
      QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap),
                         m_list->viewport(), cell);
    } else {
      QToolTip::hideText();
    }
    return true;
  }

 private:
  QListView* m_list;
};

// What a screen reader calls a control that shows no text of its own: its
// label's text without the mnemonic's "&" and without a closing colon.
QString LabelName(const std::string& utf8) {
  QString text = QString::fromStdString(utf8);
  QString name;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;  // "&&" is one "&"
    name += text[i];
  }
  name = name.trimmed();
  while (name.endsWith(u':') || name.endsWith(u'：')) name.chop(1);
  return name.trimmed();
}

bool IsTextLabel(const DialogItem& item) {
  if (item.cls != ControlClass::Static || item.text.empty()) return false;
  const uint32_t type = item.style & 0x1F;
  return type <= 2 || type == ws::SsLeftNoWordWrap;  // left, centred, right, no-wrap text
}

bool IsGroupBox(const DialogItem& item) {
  return item.cls == ControlClass::Button && (item.style & 0xF) == ws::BsGroupBox;
}

// Gives each control without a text of its own (edit, combo box, list,
// progress bar, list view, tab control) the name of its label, as a
// dialog's reader finds it: a text label left of it on the same row (the
// nearest), else the innermost group box around it. Positions are the
// template's (dialog units); a combo box's row is its field, not its list.
void NameControlsByTheirLabels(const std::vector<std::pair<const DialogItem*, QWidget*>>& made) {
  auto rowOf = [](const DialogItem& item) {
    const int height = item.cls == ControlClass::ComboBox ? kComboFieldHeight : item.cy;
    return std::pair{item.y, item.y + height};
  };
  for (const auto& [item, widget] : made) {
    const bool textless =
        item->cls == ControlClass::Edit || item->cls == ControlClass::ComboBox ||
        item->cls == ControlClass::ListBox || item->cls == ControlClass::Progress ||
        item->cls == ControlClass::ListView || item->cls == ControlClass::TabControl;
    if (!textless || !widget->accessibleName().isEmpty()) continue;
    const auto [top, bottom] = rowOf(*item);
    const DialogItem* label = nullptr;
    for (const auto& [other, unused] : made) {
      if (!IsTextLabel(*other)) continue;
      const bool sameRow = other->y < bottom && other->y + other->cy > top;
      const bool leftOf = other->x + other->cx <= item->x + 2 && other->x < item->x;
      if (sameRow && leftOf && (!label || other->x + other->cx > label->x + label->cx))
        label = other;
    }
    if (!label) {
      for (const auto& [other, unused] : made) {
        if (!IsGroupBox(*other) || other->text.empty()) continue;
        const bool around = other->x <= item->x && other->y <= item->y &&
                            other->x + other->cx >= item->x + item->cx &&
                            other->y + other->cy >= bottom;
        if (around && (!label || other->cx * other->cy < label->cx * label->cy)) label = other;
      }
    }
    if (!label) continue;
    widget->setAccessibleName(LabelName(label->text));
    // A label on the row is also the control's buddy: a screen reader that
    // reads a combo box by its value finds the label through it.
    if (label->cls == ControlClass::Static) {
      for (const auto& [other, otherWidget] : made) {
        if (other != label) continue;
        if (auto* text = qobject_cast<QLabel*>(otherWidget)) text->setBuddy(widget);
      }
    }
  }
}

QWidget* MakeListBox(const DialogItem& item, QWidget* parent) {
  auto* list = new cuekit::ListBox(parent);
  list->viewport()->installEventFilter(new WholeLineTips(list));
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setUniformItemSizes(true);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setTextElideMode(Qt::ElideNone);
  bool alwaysBar = item.style & 0x1000;  // LBS_DISABLENOSCROLL
  list->setVerticalScrollBarPolicy(!(item.style & ws::VScroll) ? Qt::ScrollBarAlwaysOff
                                   : alwaysBar                 ? Qt::ScrollBarAlwaysOn
                                                               : Qt::ScrollBarAsNeeded);
  list->setHorizontalScrollBarPolicy((item.style & ws::HScroll) ? Qt::ScrollBarAsNeeded
                                                                : Qt::ScrollBarAlwaysOff);
  return list;
}

QWidget* MakeCombo(const DialogItem& item, QWidget* parent, int dropDownPixels, int fieldPixels) {
  auto* combo = new QComboBox(parent);
  uint32_t type = item.style & 3;
  if (type == 1 || type == ws::CbsDropDown) {  // CBS_SIMPLE, CBS_DROPDOWN
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
  }
  int rowHeight = QFontMetrics(parent->font()).height() + 2;
  combo->setMaxVisibleItems(std::max(1, (dropDownPixels - fieldPixels) / std::max(1, rowHeight)));
  return combo;
}

QWidget* MakeListView(const DialogItem& item, QWidget* parent) {
  auto* view = new cuekit::ListView(parent);
  view->setSelectionMode((item.style & ws::LvsSingleSel) ? QAbstractItemView::SingleSelection
                                                         : QAbstractItemView::ExtendedSelection);
  if (item.style & 0x4000) view->horizontalHeader()->hide();  // LVS_NOCOLUMNHEADER
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view->RefreshIcons();
  return view;
}

QWidget* MakeTabs(QWidget* parent) {
  auto* tabs = new cuekit::TabBar(parent);
  tabs->setExpanding(false);
  tabs->setDrawBase(true);
  tabs->setUsesScrollButtons(true);
  tabs->setElideMode(Qt::ElideNone);
  return tabs;
}

}  // namespace

CDialog::CDialog(int templateId, CWnd* parent)
    : d(std::make_unique<Impl>()), m_templateId(templateId), m_parent(parent) {}

CDialog::~CDialog() { DialogHost::DestroyWindow(this); }

bool CDialog::Create() {
  if (d->host) return true;
  const std::vector<uint8_t>* bytes = FindDialogTemplate(m_templateId);
  if (!bytes) {
    qWarning("dialog template %d is not registered", m_templateId);
    return false;
  }
  std::optional<DialogSpec> tmpl = ParseDialogTemplate(*bytes);
  if (!tmpl) {
    qWarning("dialog template %d is damaged", m_templateId);
    return false;
  }

  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (tmpl->style & ws::SysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (tmpl->style & ws::MinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  QWidget* parentWidget = m_parent ? m_parent->widget() : nullptr;
  auto* host = new DialogHost(this, parentWidget, flags);
  d->host = host;
  host->setWindowTitle(QString::fromStdString(tmpl->caption));
  host->setSizeGripEnabled(false);
  QFont font = TemplateFont(QString::fromStdString(tmpl->font), tmpl->pointSize);
  host->setFont(font);
  m_baseUnits = BaseUnitsOf(font);
  host->setFixedSize(::MapDialogRect(QRect(0, 0, tmpl->cx, tmpl->cy), m_baseUnits).size());

  // The controls lie on the window itself, or on a face that scrolls.
  QWidget* face = host;
  if (FaceScrolls()) {
    d->scrolling = new cuekit::ScrollingFace(
        host, ::MapDialogRect(QRect(0, 0, kFaceMargin, kFaceMargin), m_baseUnits).size());
    face = d->scrolling->face();
  }

  const int comboField = MulDiv(kComboFieldHeight, m_baseUnits.y, 8);
  std::vector<QWidget*> groupBoxes;
  std::vector<std::pair<const DialogItem*, QWidget*>> made;  // template order
  for (const DialogItem& item : tmpl->items) {
    QRect place = ::MapDialogRect(QRect(item.x, item.y, item.cx, item.cy), m_baseUnits);
    bool groupBox = false, defaultButton = false;
    QWidget* w = nullptr;
    switch (item.cls) {
      case ControlClass::Button:
        w = MakeButton(item, face, groupBox, defaultButton);
        break;
      case ControlClass::Edit:
        w = MakeEdit(item, face);
        break;
      case ControlClass::Static:
        w = MakeStatic(item, face);
        break;
      case ControlClass::ListBox:
        w = MakeListBox(item, face);
        break;
      case ControlClass::ComboBox:
        w = MakeCombo(item, face, place.height(), comboField);
        place.setHeight(comboField);
        break;
      case ControlClass::Progress: {
        auto* bar = new QProgressBar(face);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        if (item.style & 4) bar->setOrientation(Qt::Vertical);  // PBS_VERTICAL
        w = bar;
        break;
      }
      case ControlClass::ListView:
        w = MakeListView(item, face);
        break;
      case ControlClass::TabControl:
        w = MakeTabs(face);
        break;
    }
    if (!w) continue;
    uint32_t type = item.style & 0x1F;
    if (item.cls == ControlClass::Static && (type == ws::SsIcon || type == ws::SsBitmap)) {
      // Picture statics take the size of their picture.
      auto* label = static_cast<QLabel*>(w);
      QSize size = label->pixmap().isNull() ? QSize(32, 32)
                                            : label->pixmap().deviceIndependentSize().toSize();
      place.setSize(size);
    }
    w->setObjectName(QStringLiteral("ctl%1").arg(item.id));
    w->setProperty(cuekit::kIdProperty, item.id);
    w->setProperty(cuekit::kStyleProperty, item.style);
    w->setGeometry(place);
    if (item.style & ws::Disabled) w->setEnabled(false);
    if (!(item.style & ws::Visible)) w->setHidden(true);
    if (qobject_cast<QPushButton*>(w)) w->installEventFilter(host);
    if (groupBox) groupBoxes.push_back(w);
    if (defaultButton && !d->defaultButtonId) d->defaultButtonId = item.id;
    d->controls.emplace_back(w);
    if (!d->byId.count(item.id)) d->byId[item.id] = w;
    if (d->scrolling) d->scrolling->AddControl(w);
    made.emplace_back(&item, w);
  }
  // Group boxes lie behind the controls they frame.
  for (QWidget* g : groupBoxes) g->lower();
  NameControlsByTheirLabels(made);
  auto* tips = new DialogTips(host);
  for (const auto& [item, w] : made) {
    if (item->id == -1) continue;
    w->installEventFilter(tips);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) area->viewport()->installEventFilter(tips);
  }

  Attach(host);
  // A window destroyed by another program ends as by its close box.
  cuekit::WatchForDestroyedWindows();
  d->messageMap = GetMessageMap();
  for (const QPointer<QWidget>& control : d->controls) {
    QWidget* w = control.data();
    int id = cuekit::ControlIdOf(w);
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      QObject::connect(button, &QAbstractButton::clicked, host,
                       [this, id] { DialogHost::Notification(this, id, Notify::Clicked); });
    } else if (auto* list = dynamic_cast<cuekit::ListBox*>(w)) {
      if (cuekit::ControlStyleOf(w) & ws::LbsNotify) {  // a list box notifies only with LBS_NOTIFY
        QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, host,
                         [this, id, list] {
                           if (!list->quiet) DialogHost::Notification(this, id, Notify::SelChange);
                         });
        list->viewport()->installEventFilter(host);
      }
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      QObject::connect(combo, &QComboBox::activated, host,
                       [this, id] { DialogHost::Notification(this, id, Notify::SelChange); });
      if (combo->lineEdit())
        QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, host,
                         [this, id] { DialogHost::Notification(this, id, Notify::EditChange); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      QObject::connect(edit, &QLineEdit::textChanged, host,
                       [this, id] { DialogHost::Notification(this, id, Notify::EditChange); });
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
      QObject::connect(plain, &QPlainTextEdit::textChanged, host,
                       [this, id] { DialogHost::Notification(this, id, Notify::EditChange); });
    } else if (auto* view = dynamic_cast<cuekit::ListView*>(w)) {
      QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, host,
                       [this, id, view] {
                         if (!view->quiet) DialogHost::Notification(this, id, Notify::ItemChanged);
                       });
      view->viewport()->installEventFilter(host);
    } else if (auto* tabs = dynamic_cast<cuekit::TabBar*>(w)) {
      QObject::connect(tabs, &QTabBar::currentChanged, host,
                       [this, id] { DialogHost::Notification(this, id, Notify::SelChange); });
    }
  }

  d->created = true;
  OnInitDialog();
  return true;
}

int CDialog::DoModal() {
  // Each modal run has a window of its own, set up by OnInitDialog; the
  // window of an earlier run stays until then, so its controls can be read.
  if (d->ranModal) DialogHost::DestroyWindow(this);
  if (!Create()) return -1;
  if (d->ended && !d->ranModal) return d->modalResult;  // ended while it was being set up
  d->ended = false;
  d->modalResult = -1;
  d->inModal = true;
  QPointer<DialogHost> host = d->host;
  int result = host->exec();
  d->inModal = false;
  d->ranModal = true;
  if (d->ended) result = d->modalResult;
  OnDestroy();
  for (auto& [id, timer] : d->timers) timer->stop();
  return result;
}

void CDialog::EndDialog(int result) {
  d->ended = true;
  d->modalResult = result;
  if (!d->host) return;
  if (d->inModal)
    d->host->done(result);
  else
    d->host->hide();
}

int CDialog::GetModalResult() const { return d->ended ? d->modalResult : -1; }

QWidget* CDialog::ControlWidget(int id) const {
  if (id == 0xFFFF) id = -1;
  auto it = d->byId.find(id);
  return it == d->byId.end() ? nullptr : it->second.data();
}

CWnd* CDialog::GetDlgItem(int id) const {
  QWidget* w = ControlWidget(id);
  if (!w) return nullptr;
  auto& slot = d->wrappers[id];
  if (slot && slot->widget() == w) return slot.get();
  std::unique_ptr<CWnd> wrapper;
  if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w))
    wrapper = std::make_unique<CButton>();
  else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w))
    wrapper = std::make_unique<CEdit>();
  else if (qobject_cast<QComboBox*>(w))
    wrapper = std::make_unique<CComboBox>();
  else if (dynamic_cast<cuekit::ListBox*>(w))
    wrapper = std::make_unique<CListBox>();
  else if (qobject_cast<QProgressBar*>(w))
    wrapper = std::make_unique<CProgressCtrl>();
  else if (dynamic_cast<cuekit::ListView*>(w))
    wrapper = std::make_unique<CListCtrl>();
  else if (dynamic_cast<cuekit::TabBar*>(w))
    wrapper = std::make_unique<CTabCtrl>();
  else if (qobject_cast<QLabel*>(w) || qobject_cast<QFrame*>(w))
    wrapper = std::make_unique<CStatic>();
  else
    wrapper = std::make_unique<CWnd>();
  wrapper->Attach(w);
  slot = std::move(wrapper);
  return slot.get();
}

bool CDialog::UpdateData(bool saveAndValidate) {
  if (!d->host) return false;
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return true;
}

void CDialog::SetDlgItemText(int id, const CString& text) {
  cuekit::SetWindowTextOf(ControlWidget(id), text);
}

CString CDialog::GetDlgItemText(int id) const { return cuekit::WindowTextOf(ControlWidget(id)); }

QRect CDialog::MapDialogRect(const QRect& dialogUnits) const {
  return ::MapDialogRect(dialogUnits, m_baseUnits);
}

int CDialog::SetTimer(int id, int elapseMs) {
  QTimer*& timer = d->timers[id];
  if (!timer) {
    timer = new QTimer(&d->timerOwner);
    QObject::connect(timer, &QTimer::timeout, &d->timerOwner,
                     [this, id] { OnTimer(static_cast<unsigned>(id)); });
  }
  timer->start(std::max(elapseMs, 10));  // the system's shortest period
  return id;
}

bool CDialog::KillTimer(int id) {
  auto it = d->timers.find(id);
  if (it == d->timers.end() || !it->second->isActive()) return false;
  it->second->stop();
  return true;
}

bool CDialog::IsTimerRunning(int id) const {
  auto it = d->timers.find(id);
  return it != d->timers.end() && it->second->isActive();
}

void CDialog::SetIcon(const QIcon& icon, bool big) {
  (void)big;  // one window icon serves both sizes
  if (d->host) d->host->setWindowIcon(icon);
}

void CDialog::AppendSystemMenuEntry(const CString& text, unsigned commandId) {
  d->systemMenu.push_back({text, commandId});
}

QDialog* CDialog::dialog() const { return d->host.data(); }

BOOL CDialog::OnInitDialog() {
  if (const std::vector<DialogInitEntry>* entries = FindDialogInit(m_templateId)) {
    for (const DialogInitEntry& entry : *entries) {
      QWidget* w = ControlWidget(entry.id);
      QString text = QString::fromStdString(entry.text);
      if (qobject_cast<QComboBox*>(w)) {
        CComboBox combo;
        combo.Attach(w);
        combo.AddString(text);
      } else if (dynamic_cast<cuekit::ListBox*>(w)) {
        CListBox list;
        list.Attach(w);
        list.AddString(text);
      }
    }
  }
  UpdateData(false);
  return TRUE;
}

void CDialog::OnOK() {
  UpdateData(true);
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

CWaitCursor::CWaitCursor() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

CWaitCursor::~CWaitCursor() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QGuiApplication::restoreOverrideCursor();
}
