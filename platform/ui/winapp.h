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

class CDialog;

// Runs the program's main dialog modally, with app.m_pMainWnd set while it
// runs. For a check of the program (a screenshot path given, or
// quitWhenShown) the dialog is shown once instead, its picture saved to the
// path when there is one (a line on stdout, or stderr when it cannot be
// saved), and the call returns.
void AfxRunMainDialog(CWinApp& app, CDialog& dlg, const QString& screenshotPath,
                      bool quitWhenShown);

// The application name (message box captions).
CString AfxGetAppName();
// Full path of the running program file.
CString AfxGetModuleFileName();
// Runs theApp: a QApplication with the CJK dialog font and Qt's own Chinese
// texts, then InitInstance.
int AfxWinMain(CWinApp& app, int argc, char** argv);

// Qt's own texts in simplified Chinese: LoadQtTranslation
// (platform/app/qt_translation.h).
bool AfxLoadQtTranslation();
