#include "handcue/hand_remote_app.h"

#include <QApplication>

#include "handcue/hand_icon.h"
#include "handcue/hand_resources.h"
#include "handcue/hand_remote_dlg.h"
#include "handcue/resource.h"
#include "platform/ui/message_box.h"
#include "platform/ui/socket_init.h"

BOOL CRemoteApp::InitInstance() {
  // 1. The handheld's shell needs a start-up call; a Linux desktop does not.
  // 2. The socket layer.
  if (!AfxSocketInit()) {
    AfxMessageBox(LoadResString(IDP_SOCKETS_INIT_FAILED), MB_OK);
    return FALSE;
  }
  // 3. The program keeps nothing in a registry; the icon goes to every window.
  QApplication::setWindowIcon(HandIcon());

  // 4. The main dialog, modally.
  CRemoteDlg dlg;
  if (m_screenSize.isValid()) dlg.m_screenSize = m_screenSize;
  AfxRunMainDialog(*this, dlg, m_screenshotPath, m_quitWhenShown);
  // 5. The program ends: no message loop of the application's own.
  return FALSE;
}
