// CDialog over QDialog: the routing of the window's events and the
// controls' notifications to the dialog (message map, the dialog keys, the
// close box, painting, the context menu), timers by id, and the modal run.
// The window is made from its template in dialog_create.cpp.
#include "platform/ui/dialog.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcutEvent>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

#include "platform/ui/dialog_template.h"
#include "platform/ui/internal/dialog_host.h"
#include "platform/ui/internal/kit_widgets.h"
#include "platform/ui/internal/scrolling_face.h"
#include "platform/ui/resources.h"

void DialogHost::Command(CDialog* dlg, int id) {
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

void DialogHost::Notification(CDialog* dlg, int id, Notify code) {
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
void DialogHost::EnterPressed() {
  int id = owner->d->defaultButtonId ? owner->d->defaultButtonId : IDOK;
  QWidget* button = owner->ControlWidget(id);
  if (button && !button->isEnabled()) return;
  Command(owner, id);
}

void DialogHost::keyPressEvent(QKeyEvent* e) {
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
bool DialogHost::eventFilter(QObject* watched, QEvent* event) {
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
bool DialogHost::ShowDialogTip(QObject* watched, QEvent* event) {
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
void DialogHost::closeEvent(QCloseEvent* e) {
  e->ignore();
  if (owner) Command(owner, IDCANCEL);
}
void DialogHost::reject() {
  if (owner)
    Command(owner, IDCANCEL);
  else
    QDialog::reject();
}
void DialogHost::accept() {
  if (owner)
    Command(owner, IDOK);
  else
    QDialog::accept();
}

void DialogHost::paintEvent(QPaintEvent* e) {
  QDialog::paintEvent(e);
  if (owner) owner->OnPaint();
}

void DialogHost::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  if (owner && owner->d->scrolling) owner->d->scrolling->FitWindow();
  if (owner && owner->d->created) owner->OnSize(0, width(), height());
}

// The window managers of Linux give an application no place in a window's
// system menu, so the entries appended to it are offered here instead: a
// context menu on the dialog's face (its background, a label, a frame or a
// group box), and on Alt+Space.
void DialogHost::contextMenuEvent(QContextMenuEvent* e) {
  if (!owner || owner->d->systemMenu.empty()) return e->ignore();
  QWidget* child = childAt(e->pos());
  const cuekit::ScrollingFace* scrolling = owner->d->scrolling;
  bool face = !child ||
              (scrolling && (child == scrolling->face() || child == scrolling->viewport())) ||
              qobject_cast<QLabel*>(child) || qobject_cast<QGroupBox*>(child) ||
              child->metaObject() == &QFrame::staticMetaObject;
  if (!face) return e->ignore();
  e->accept();
  ShowSystemMenu(e->globalPos());
}

void DialogHost::DestroyWindow(CDialog* dlg) {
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

void DialogHost::ShowSystemMenu(const QPoint& globalPos) {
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

void DialogHost::ConnectNotifications(CDialog* dlg) {
  DialogHost* host = dlg->d->host;
  for (const QPointer<QWidget>& control : dlg->d->controls) {
    QWidget* w = control.data();
    int id = cuekit::ControlIdOf(w);
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      QObject::connect(button, &QAbstractButton::clicked, host,
                       [dlg, id] { Notification(dlg, id, Notify::Clicked); });
    } else if (auto* list = dynamic_cast<cuekit::ListBox*>(w)) {
      if (cuekit::ControlStyleOf(w) & ws::LbsNotify) {  // a list box notifies only with LBS_NOTIFY
        QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, host,
                         [dlg, id, list] {
                           if (!list->quiet) Notification(dlg, id, Notify::SelChange);
                         });
        list->viewport()->installEventFilter(host);
      }
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      QObject::connect(combo, &QComboBox::activated, host,
                       [dlg, id] { Notification(dlg, id, Notify::SelChange); });
      if (combo->lineEdit())
        QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, host,
                         [dlg, id] { Notification(dlg, id, Notify::EditChange); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      QObject::connect(edit, &QLineEdit::textChanged, host,
                       [dlg, id] { Notification(dlg, id, Notify::EditChange); });
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
      QObject::connect(plain, &QPlainTextEdit::textChanged, host,
                       [dlg, id] { Notification(dlg, id, Notify::EditChange); });
    } else if (auto* view = dynamic_cast<cuekit::ListView*>(w)) {
      QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, host,
                       [dlg, id, view] {
                         if (!view->quiet) Notification(dlg, id, Notify::ItemChanged);
                       });
      view->viewport()->installEventFilter(host);
    } else if (auto* tabs = dynamic_cast<cuekit::TabBar*>(w)) {
      QObject::connect(tabs, &QTabBar::currentChanged, host,
                       [dlg, id] { Notification(dlg, id, Notify::SelChange); });
    }
  }
}

// ---------------------------------------------------------------------------

CDialog::CDialog(int templateId, CWnd* parent)
    : d(std::make_unique<Impl>()), m_templateId(templateId), m_parent(parent) {}

CDialog::~CDialog() { DialogHost::DestroyWindow(this); }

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

int CDialog::TimerPeriod(int id) const {
  return IsTimerRunning(id) ? d->timers.at(id)->interval() : -1;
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
