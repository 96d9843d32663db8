// CRemoteApp: starts the socket layer and runs the main dialog modally;
// when it closes, the program ends.
#pragma once

#include <QSize>
#include <QString>

#include "platform/ui/winapp.h"

class CRemoteApp : public CWinApp {
 public:
  BOOL InitInstance() override;

  // The screen the window stands for (handcue --landscape: turned).
  QSize m_screenSize;
  // When set (handcue --screenshot FILE), InitInstance creates the dialog,
  // saves a picture of it to this PNG file and ends instead of running it.
  QString m_screenshotPath;
  // Ends as soon as the main dialog has been shown (start-up benchmark).
  bool m_quitWhenShown = false;
};

// The one application object (main.cpp).
extern CRemoteApp theApp;
