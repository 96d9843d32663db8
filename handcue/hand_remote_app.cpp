#include "handcue/hand_remote_app.h"

#include <QApplication>

#include "handcue/hand_icon.h"
#include "handcue/hand_remote_dlg.h"
#include "handcue/hand_resources.h"
#include "handcue/resource.h"
#include "platform/app/socket_init.h"
#include "platform/ui/message_box.h"

BOOL CRemoteApp::InitInstance() {
  // Without the socket layer no command can reach the server: better to say
  // so at once than to open a dialog whose every button fails.
  if (!AfxSocketInit()) {
    AfxMessageBox(LoadResString(IDP_SOCKETS_INIT_FAILED), MB_OK);
    return FALSE;
  }
  // Every window of the program, the viewer and message boxes included,
  // carries the handheld's icon in the task bar.
  QApplication::setWindowIcon(HandIcon());

  // The main dialog is the whole program: it runs modally until it ends.
  CRemoteDlg dlg;
  if (m_screenSize.isValid()) dlg.SetScreenSize(m_screenSize);
  AfxRunMainDialog(*this, dlg, m_screenshotPath, m_quitWhenShown);
  // FALSE: nothing is left to run once the dialog has ended.
  return FALSE;
}
