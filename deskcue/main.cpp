// deskcue: the desktop remote for the school's broadcast server.
//   deskcue                     runs the remote
//   deskcue --screenshot FILE   saves a picture of the main dialog as PNG and ends
#include <cstring>

#include "desk_remote_app.h"

CDeskRemoteApp theApp;

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0) theApp.m_screenshotPath = QString::fromLocal8Bit(argv[i + 1]);
  }
  return AfxWinMain(theApp, argc, argv);
}
