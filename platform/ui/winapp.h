// CWinApp: the application object. main() of each program creates the
// QApplication, then runs theApp.InitInstance().
#pragma once

#include "platform/ui/wnd.h"

class CWinApp {
 public:
  virtual ~CWinApp() = default;
  virtual BOOL InitInstance() { return FALSE; }
  CWnd* m_pMainWnd = nullptr;
};

// The application name (message box captions).
CString AfxGetAppName();
// Full path of the running program file.
CString AfxGetModuleFileName();
// Runs theApp: a QApplication with the CJK dialog font, then InitInstance.
int AfxWinMain(CWinApp& app, int argc, char** argv);
