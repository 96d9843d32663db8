#include "deskcue/desk_remote_app.h"

#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <cstdio>

#include "deskcue/desk_icon.h"
#include "deskcue/desk_remote_dlg.h"
#include "deskcue/desk_resources.h"
#include "deskcue/resource.h"
#include "platform/ui/message_box.h"
#include "platform/ui/socket_init.h"

BOOL CDeskRemoteApp::InitInstance() {
  // 1. The socket layer.
  if (!AfxSocketInit()) {
    AfxMessageBox(LoadResString(IDP_SOCKETS_INIT_FAILED));
    return FALSE;
  }
  // 2. The kit's controls need no start-up of their own; the program icon
  //    goes to every window.
  QApplication::setWindowIcon(DeskIcon());

  // 3. The main dialog, modally.
  CDeskRemoteDlg dlg;
  m_pMainWnd = &dlg;
  if (!m_screenshotPath.isEmpty() || m_quitWhenShown) {
    dlg.Create();
    QDialog* window = dlg.dialog();
    window->show();
    QApplication::processEvents();
    m_pMainWnd = nullptr;
    if (m_screenshotPath.isEmpty()) return FALSE;
    const bool saved = window->grab().save(m_screenshotPath, "PNG");
    std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "saved" : "could not save",
                 m_screenshotPath.toLocal8Bit().constData());
    return FALSE;
  }
  dlg.DoModal();
  m_pMainWnd = nullptr;
  // 4. The program ends: no message loop of the application's own.
  return FALSE;
}
