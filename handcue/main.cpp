// handcue: the handheld remote for the school's broadcast server. Its window
// stands for the handheld's screen; resizing it to landscape turns the screen.
//   handcue                     runs the remote
//   handcue --landscape         starts with the screen turned (320 x 240)
//   handcue --screenshot FILE   saves a picture of the main dialog as PNG and ends
//   handcue --quit-when-shown   ends as soon as the main dialog is shown
#include <cstring>

#include "handcue/remote_app.h"

CRemoteApp theApp;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc)
      theApp.m_screenshotPath = QString::fromLocal8Bit(argv[++i]);
    else if (std::strcmp(argv[i], "--quit-when-shown") == 0)
      theApp.m_quitWhenShown = true;
    else if (std::strcmp(argv[i], "--landscape") == 0)
      theApp.m_screenSize = QSize(320, 240);
  }
  return AfxWinMain(theApp, argc, argv);
}
