#include "deskcue/desk_remote_app.h"

#include <QApplication>

#include "deskcue/desk_icon.h"
#include "deskcue/desk_remote_dlg.h"
#include "deskcue/desk_resources.h"
#include "deskcue/resource.h"
#include "platform/app/socket_init.h"
#include "platform/ui/message_box.h"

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
  AfxRunMainDialog(*this, dlg, m_screenshotPath, m_quitWhenShown);
  // 4. The program ends: no message loop of the application's own.
  return FALSE;
}
