// handcue: the handheld remote for the school's broadcast server. Its window
// stands for the handheld's screen; resizing it to landscape turns the screen.
//   handcue                     runs the remote
//   handcue --landscape         starts with the screen turned (320 x 240)
//   handcue --screenshot FILE   saves a picture of the main dialog as PNG and ends
//   handcue --quit-when-shown   ends as soon as the main dialog is shown
//   handcue --help | --version
#include "handcue/hand_remote_app.h"
#include "platform/app/command_line.h"
#include "platform/connmgr/connection_manager.h"

CRemoteApp theApp;

int main(int argc, char** argv) {
  static const ProgramOption kOptions[] = {
      {"--landscape", "", "start with the screen turned (320 x 240)"},
      {"--screenshot", "FILE", "save a picture of the main dialog as PNG and end"},
      {"--quit-when-shown", "", "end as soon as the main dialog is shown"},
  };
  ProgramCommandLine line("handcue", CUE_VERSION,
                          "The handheld remote control of the school's bell and music broadcast\n"
                          "server: commands, spoken text, the sunny-day and rainy-day timetables.",
                          kOptions);
  if (const int status = line.Parse(argc, argv); status >= 0) return status;
  if (line.Has("--screenshot"))
    theApp.m_screenshotPath = QString::fromLocal8Bit(line.Value("--screenshot"));
  theApp.m_quitWhenShown = line.Has("--quit-when-shown");
  if (line.Has("--landscape")) theApp.m_screenSize = QSize(320, 240);
  const int status = AfxWinMain(theApp, argc, argv);
  // A GPRS request that a stalled bus daemon kept waiting must not keep the
  // program from ending.
  connmgr::EndUnlessBusStalled(status);
  return status;
}
