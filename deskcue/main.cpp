// deskcue: the desktop remote for the school's broadcast server.
//   deskcue                     runs the remote
//   deskcue --screenshot FILE   saves a picture of the main dialog as PNG and ends
//   deskcue --quit-when-shown   ends as soon as the main dialog is shown
//   deskcue --help | --version
#include "deskcue/desk_remote_app.h"
#include "platform/app/command_line.h"

CDeskRemoteApp theApp;

int main(int argc, char** argv) {
  static const ProgramOption kOptions[] = {
      {"--screenshot", "FILE", "save a picture of the main dialog as PNG and end"},
      {"--quit-when-shown", "", "end as soon as the main dialog is shown"},
  };
  ProgramCommandLine line("deskcue", CUE_VERSION,
                          "The desktop remote control of the school's bell and music broadcast\n"
                          "server: commands, server status, uploads, announcements, recording.",
                          kOptions);
  if (const int status = line.Parse(argc, argv); status >= 0) return status;
  if (line.Has("--screenshot"))
    theApp.m_screenshotPath = QString::fromLocal8Bit(line.Value("--screenshot"));
  theApp.m_quitWhenShown = line.Has("--quit-when-shown");
  return AfxWinMain(theApp, argc, argv);
}
