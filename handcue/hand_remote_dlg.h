// CRemoteDlg: the main dialog of the handheld remote (template 102). The
// server address, the schedule action, the two preset-track lists, the
// player and volume buttons, the text to be spoken, the schedule viewer,
// the mobile data connection and the status list.
//
// On Linux the dialog's window stands for the handheld's screen: 240 x 320
// pixels in portrait. Turning the screen is resizing the window; every size
// change lays the controls out again from template 102 (taller than wide)
// or 103 (otherwise).
//
// Texts are held as QString (UTF-16); they cross the link and the settings
// file as code page 936 bytes. Every exchange with the server runs through
// the shared commands' exchange runner (remote/remote_commands.h): the window
// repaints meanwhile, input waits, one exchange at a time.
//
// What the program, a test or a bench puts in place of the handheld's own
// (the screen's size, the program folder, the connection manager, the
// request's limit, the server port, the reconnect waits) it sets through the
// setters under "Seams" below, before Create() where it matters.
#pragma once

#include <QIcon>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

#include "link/control_link.h"
#include "platform/app/app_paths.h"
#include "platform/connmgr/connection_manager.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "remote/remote_commands.h"

// The handheld's screen in portrait, in pixels.
inline constexpr int kScreenWidth = 240, kScreenHeight = 320;

class CRemoteDlg : public CDialog {
 public:
  explicit CRemoteDlg(CWnd* parent = nullptr);
  ~CRemoteDlg() override;

  // Reads the settings file at `path` and fills the server and track combos,
  // the address and the port; false when the file cannot be opened (nothing
  // changed then).
  bool LoadSettings(const QString& path);

  // Inserts a status line at the top of the status list (nullptr: none).
  void AddStatusLine(const char* utf8Line);

  // ---- Seams ----------------------------------------------------------------

  // The size of the screen the window stands for (240 x 320 unless set);
  // call before Create().
  void SetScreenSize(const QSize& size);
  // The folder (without a trailing "/") to use as the program folder; call
  // before Create(). Empty: the running program's folder.
  void SetProgramFolder(const QString& folder);
  // The folder the settings and the schedule files are found from, fixed
  // when the dialog opens (platform/app/app_paths.h); without a trailing "/".
  QString ProgramFolder() const;
  // The connection manager OnGprs asks: the system's, made on the first
  // press, unless one is set.
  void SetConnectionManager(std::unique_ptr<connmgr::IConnectionManager> manager);
  // The limit of OnGprs's request in ms (kGprsTimeoutMs, 10 s, unless set).
  void SetGprsTimeout(int ms);
  // The server port the next connect goes to: 1580 unless Remote.ini's
  // 端口 gave another when the dialog opened.
  void SetServerPort(int port);
  int ServerPort() const;
  // The wait in ms before reconnect attempt `attempt` (0 for the first);
  // empty: CRemoteCommands::ReconnectDelayMs.
  void SetReconnectDelays(std::function<int(int attempt)> delayMs);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  std::vector<MessageMapEntry> GetMessageMap() override;
  QFont TemplateFont(const QString& face, int pointSize) const override;
  // Landscape leaves the controls where portrait put them, below the turned
  // screen's 240 pixels: the face scrolls so that every one stays in reach.
  bool FaceScrolls() const override { return true; }

  void OnSize(unsigned type, int cx, int cy) override;
  void OnDestroy() override;
  void OnConnect();
  void OnSwitchSchedule();
  void OnPlayCommonTrack();
  void OnPlayListTrack();
  void OnPlayPause();
  void OnPreviousTrack();
  void OnNextTrack();
  void OnStopPlayback();
  void OnVolumeUp();
  void OnVolumeDown();
  void OnMute();
  void OnMaxVolume();
  void OnViewSchedule();
  void OnExit();
  void OnGprs();
  void OnReadText();

 private:
  // Seams, see above.
  std::unique_ptr<connmgr::IConnectionManager> m_connectionManager;
  int m_gprsTimeoutMs = kGprsTimeoutMs;
  QSize m_screenSize{kScreenWidth, kScreenHeight};

  // Members, in the order of the dialog's design.
  QIcon m_hIcon;
  CString m_serverAddress;
  CControlLink m_link;  // the connection; its port is 1580 unless the settings say otherwise
  CComboBox m_serverCombo;
  int m_scheduleIndex = 1;
  int m_commonTrackIndex = 0;
  int m_listTrackIndex = 0;
  CListBox m_statusList;
  CComboBox m_commonTrackCombo;
  CComboBox m_listTrackCombo;
  CString m_speechText;
  // The program folder and where the settings and the schedule files are
  // found from it; fixed when the dialog opens.
  CAppPaths m_paths;
  // The command handlers both main dialogs share, over the members above.
  CRemoteCommands m_remote;

  QString m_programFolderOverride;
  std::optional<bool> m_landscape;  // the orientation last laid out; none before the first
};
