// CDeskRemoteApp: starts the socket layer and runs the main dialog
// modally; when it closes, the program ends.
#pragma once

#include <QString>

#include "platform/ui/winapp.h"

class CDeskRemoteApp : public CWinApp {
 public:
  BOOL InitInstance() override;

  // When set (deskcue --screenshot FILE), InitInstance creates the dialog,
  // saves a picture of it to this PNG file and ends instead of running it.
  QString m_screenshotPath;
  // Ends as soon as the main dialog has been shown (start-up benchmark).
  bool m_quitWhenShown = false;
};

// The one application object (main.cpp).
extern CDeskRemoteApp theApp;
