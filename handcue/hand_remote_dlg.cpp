#include "handcue/hand_remote_dlg.h"

#include <QDialog>
#include <utility>

#include "handcue/hand_icon.h"
#include "handcue/hand_relayout.h"
#include "handcue/hand_resources.h"
#include "handcue/resource.h"
#include "platform/ui/winapp.h"

namespace {}  // namespace

CRemoteDlg::CRemoteDlg(CWnd* parent)
    : CDialog(IDD_REMOTE_DIALOG, parent),
      m_hIcon(HandIcon()),
      m_serverAddress(QString::fromUtf8(kDefaultServerAddress)),
      m_speechText(QStringLiteral("语音合成朗读，请在此框中输入将要朗读的文本内容。")),
      m_remote(
          *this, m_link, m_statusList,
          {m_serverAddress, m_scheduleIndex, m_commonTrackIndex, m_listTrackIndex, m_speechText}) {
  RegisterHandResources();
}

CRemoteDlg::~CRemoteDlg() = default;  // the link closes its socket

void CRemoteDlg::SetProgramFolder(const QString& folder) {
  m_programFolderOverride = folder;
  while (m_programFolderOverride.size() > 1 && m_programFolderOverride.endsWith('/'))
    m_programFolderOverride.chop(1);
}

void CRemoteDlg::SetScreenSize(const QSize& size) { m_screenSize = size; }

QString CRemoteDlg::ProgramFolder() const { return m_paths.ProgramFolder(); }

void CRemoteDlg::SetConnectionManager(std::unique_ptr<connmgr::IConnectionManager> manager) {
  m_connectionManager = std::move(manager);
}

void CRemoteDlg::SetGprsTimeout(int ms) { m_gprsTimeoutMs = ms; }

void CRemoteDlg::SetServerPort(int port) { m_link.SetPort(port); }

int CRemoteDlg::ServerPort() const { return m_link.Port(); }

void CRemoteDlg::SetReconnectDelays(std::function<int(int attempt)> delayMs) {
  m_remote.SetReconnectDelays(std::move(delayMs));
}

void CRemoteDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_CBString(pDX, IDC_SERVER_COMBO, m_serverAddress);
  DDX_Control(pDX, IDC_SERVER_COMBO, m_serverCombo);
  DDX_CBIndex(pDX, IDC_SCHEDULE_COMBO, m_scheduleIndex);
  DDX_CBIndex(pDX, IDC_COMMON_TRACK_COMBO, m_commonTrackIndex);
  DDX_CBIndex(pDX, IDC_LIST_TRACK_COMBO, m_listTrackIndex);
  DDX_Control(pDX, IDC_STATUS_LIST, m_statusList);
  DDX_Control(pDX, IDC_COMMON_TRACK_COMBO, m_commonTrackCombo);
  DDX_Control(pDX, IDC_LIST_TRACK_COMBO, m_listTrackCombo);
  DDX_Text(pDX, IDC_SPEECH_TEXT, m_speechText);
}

std::vector<MessageMapEntry> CRemoteDlg::GetMessageMap() {
  // Size changes and the window's end come through the kit's OnSize and
  // OnDestroy; the OK and cancel commands reach the base dialog.
  return {
      ON_BN_CLICKED(IDC_CONNECT, OnConnect),
      ON_BN_CLICKED(IDC_SWITCH_SCHEDULE, OnSwitchSchedule),
      ON_BN_CLICKED(IDC_PLAY_COMMON_TRACK, OnPlayCommonTrack),
      ON_BN_CLICKED(IDC_PLAY_LIST_TRACK, OnPlayListTrack),
      ON_BN_CLICKED(IDC_PLAY_PAUSE, OnPlayPause),
      ON_BN_CLICKED(IDC_PREVIOUS_TRACK, OnPreviousTrack),
      ON_BN_CLICKED(IDC_NEXT_TRACK, OnNextTrack),
      ON_BN_CLICKED(IDC_STOP_PLAYBACK, OnStopPlayback),
      ON_BN_CLICKED(IDC_VOLUME_UP, OnVolumeUp),
      ON_BN_CLICKED(IDC_VOLUME_DOWN, OnVolumeDown),
      ON_BN_CLICKED(IDC_MUTE, OnMute),
      ON_BN_CLICKED(IDC_MAX_VOLUME, OnMaxVolume),
      ON_BN_CLICKED(IDC_VIEW_SCHEDULE, OnViewSchedule),
      ON_BN_CLICKED(IDC_EXIT, OnExit),
      ON_BN_CLICKED(IDC_GPRS, OnGprs),
      ON_BN_CLICKED(IDC_READ_TEXT, OnReadText),
  };
}

QFont CRemoteDlg::TemplateFont(const QString& face, int pointSize) const {
  // The handheld's screen font, the same for the viewer.
  return HandheldDialogFont(face, pointSize);
}

BOOL CRemoteDlg::OnInitDialog() {
  // The base fills the built-in list entries and shows the members first,
  // so the settings below land on filled lists. The window stands for the
  // handheld's screen, so the dialog takes all of it.
  CDialog::OnInitDialog();
  QDialog* window = dialog();
  window->setMinimumSize(0, 0);
  window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  window->resize(m_screenSize);

  // The two controls the template gives no label are named for a screen
  // reader as the desktop's group boxes name them.
  GetDlgItem(IDC_STATUS_LIST)->SetAccessibleName(QStringLiteral("状态信息"));
  GetDlgItem(IDC_SPEECH_TEXT)->SetAccessibleName(QStringLiteral("文本朗读"));

  // The caption tells the link's state from the first paint on.
  SetIcon(m_hIcon, true);
  SetIcon(m_hIcon, false);
  m_remote.ShowLinkState();

  // Settings next to the program win (a build folder, a portable copy);
  // installed, the user's file, else the system's. The viewer finds its
  // timetables through the same paths.
  m_paths = CAppPaths(QStringLiteral("handcue"), m_programFolderOverride);
  LoadSettings(m_paths.SettingsFile());

  // TRUE lets the kit put the focus on the first control.
  return TRUE;
}

void CRemoteDlg::AddStatusLine(const char* utf8Line) { m_remote.AddStatusLine(utf8Line); }

// ---- Orientation ---------------------------------------------------------

void CRemoteDlg::OnSize(unsigned type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  // The window stands for the screen: landscape (or square) takes the
  // landscape template, portrait the main one. Only a turn lays the controls
  // out again: a size change within one orientation (an input panel, a
  // window manager's resize) would otherwise give every control its template
  // text back and lose what the user typed.
  const bool landscape = cx >= cy;
  if (m_landscape == landscape) return;
  m_landscape = landscape;
  RelayoutFromTemplate(AfxGetResourceHandle(), *this,
                       landscape ? IDD_REMOTE_DIALOG_WIDE : IDD_REMOTE_DIALOG);
}

// ---- Leaving ---------------------------------------------------------------

void CRemoteDlg::OnExit() { OnOK(); }

void CRemoteDlg::OnDestroy() {
  CDialog::OnDestroy();
  m_remote.Leave();  // "QQQ" and close when open
}
