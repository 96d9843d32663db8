// Inside the dialog kit: the QDialog behind a CDialog and the state the
// dialog keeps of its window. dialog.cpp routes the window's events and the
// controls' notifications; dialog_create.cpp makes the window from its
// template.
#pragma once

#include <QDialog>
#include <QEvent>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/internal/scrolling_face.h"

struct DialogHost;

struct CDialog::Impl {
  QPointer<DialogHost> host;
  QPointer<cuekit::ScrollingFace> scrolling;  // only for a dialog whose face scrolls
  std::vector<QPointer<QWidget>> controls;    // template order
  std::map<int, QPointer<QWidget>> byId;      // the first control of each id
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
  static void Command(CDialog* dlg, int id);
  static void Notification(CDialog* dlg, int id, Notify code);
  // Connects the signals of the dialog's controls to Notification, each for
  // the notifications its kind of control sends.
  static void ConnectNotifications(CDialog* dlg);
  // The window goes with its controls, timers and menu entries; a later
  // Create builds it anew from the template.
  static void DestroyWindow(CDialog* dlg);

  void EnterPressed();
  bool ShowDialogTip(QObject* watched, QEvent* event);
  void ShowSystemMenu(const QPoint& globalPos);

  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  void accept() override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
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
