// deskcue: the desktop remote for the school's broadcast server.
//   deskcue                     runs the remote
//   deskcue --screenshot FILE   saves a picture of the main dialog as PNG and ends
//   deskcue --quit-when-shown   ends as soon as the main dialog is shown
#include <cstring>

#include "deskcue/desk_remote_app.h"

CDeskRemoteApp theApp;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
      theApp.m_screenshotPath = QString::fromLocal8Bit(argv[i + 1]);
    }
    if (std::strcmp(argv[i], "--quit-when-shown") == 0) theApp.m_quitWhenShown = true;
  }
  return AfxWinMain(theApp, argc, argv);
}
