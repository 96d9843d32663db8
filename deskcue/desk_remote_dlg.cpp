#include "deskcue/desk_remote_dlg.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <algorithm>
#include <utility>

#include "commands/status_lines.h"
#include "deskcue/about_dlg.h"
#include "deskcue/desk_icon.h"
#include "deskcue/desk_resources.h"
#include "deskcue/resource.h"
#include "link/wire.h"
#include "platform/ui/message_box.h"
#include "platform/ui/winapp.h"

namespace {
// The level meter's height in pixels: at most, and the least worth showing.
constexpr int kMaxMeterHeight = 14;
constexpr int kMinMeterHeight = 8;
}  // namespace

CDeskRemoteDlg::CDeskRemoteDlg(CWnd* parent)
    : CDialog(IDD_DESKREMOTE_DIALOG, parent),
      m_clock([] { return QDateTime::currentDateTime(); }),
      m_serverAddress(QStringLiteral("127.0.0.1")),
      m_speechText(QStringLiteral("语音合成朗读，请在此框中输入将要朗读的文本内容。")),
      m_hIcon(DeskIcon()),
      m_remote(
          *this, m_link, m_statusList,
          {m_serverAddress, m_scheduleIndex, m_commonTrackIndex, m_listTrackIndex, m_speechText},
          {[this] { AfterExchange(); }, [this] { AfterReconnect(); }}) {
  RegisterDeskResources();
}

CDeskRemoteDlg::~CDeskRemoteDlg() = default;  // the link closes its socket

void CDeskRemoteDlg::SetProgramFolder(const QString& folder) { m_programFolderOverride = folder; }

void CDeskRemoteDlg::SetChooseFile(std::function<QString(QWidget* parent)> chooseFile) {
  m_chooseFile = std::move(chooseFile);
}

void CDeskRemoteDlg::SetOpenDocument(std::function<void(const QUrl& url)> openDocument) {
  m_openDocument = std::move(openDocument);
}

void CDeskRemoteDlg::SetClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

void CDeskRemoteDlg::SetEncoderLibrary(const QString& path) { m_recorder.SetEncoderLibrary(path); }

void CDeskRemoteDlg::SetRecorderLimits(const RecorderLimits& limits) {
  m_recorder.SetLimits(limits);
}

void CDeskRemoteDlg::SetRecordingFileMaker(OutputFileMaker maker) {
  m_recorder.SetOutputFileMaker(std::move(maker));
}

void CDeskRemoteDlg::SetServerPort(int port) { m_link.SetPort(port); }

int CDeskRemoteDlg::ServerPort() const { return m_link.Port(); }

void CDeskRemoteDlg::SetLinkLimits(const LinkLimits& limits) { m_link.SetLimits(limits); }

void CDeskRemoteDlg::SetReconnectDelays(std::function<int(int attempt)> delayMs) {
  m_remote.SetReconnectDelays(std::move(delayMs));
}

void CDeskRemoteDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_SONG_LIST, m_songList);
  DDX_Control(pDX, IDC_NOW_PLAYING, m_nowPlaying);
  DDX_Control(pDX, IDC_UPLOAD_PROGRESS, m_progress);
  DDX_Control(pDX, IDC_LIST_TRACK_COMBO, m_listTrackCombo);
  DDX_Control(pDX, IDC_COMMON_TRACK_COMBO, m_commonTrackCombo);
  DDX_Control(pDX, IDC_STATUS_LIST, m_statusList);
  DDX_Control(pDX, IDC_SERVER_COMBO, m_serverCombo);
  DDX_CBString(pDX, IDC_SERVER_COMBO, m_serverAddress);
  DDX_CBIndex(pDX, IDC_SCHEDULE_COMBO, m_scheduleIndex);
  DDX_CBIndex(pDX, IDC_COMMON_TRACK_COMBO, m_commonTrackIndex);
  DDX_CBIndex(pDX, IDC_LIST_TRACK_COMBO, m_listTrackIndex);
  DDX_Text(pDX, IDC_SPEECH_TEXT, m_speechText);
  DDX_Text(pDX, IDC_FILE_NAME, m_fileName);
  DDX_Check(pDX, IDC_AUTO_REFRESH, m_autoRefresh);
}

std::vector<MessageMapEntry> CDeskRemoteDlg::GetMessageMap() {
  // System command, painting and the drag icon are the kit's own
  // (OnSysCommand is a virtual of CDialog).
  return {
      ON_BN_CLICKED(IDC_CONNECT, OnConnect),
      ON_BN_CLICKED(IDC_SWITCH_SCHEDULE, OnSwitchSchedule),
      ON_BN_CLICKED(IDC_PLAY_COMMON_TRACK, OnPlayCommonTrack),
      ON_BN_CLICKED(IDC_PLAY_LIST_TRACK, OnPlayListTrack),
      ON_BN_CLICKED(IDC_PLAY_PAUSE, OnPlayPause),
      ON_BN_CLICKED(IDC_PREVIOUS_TRACK, OnPreviousTrack),
      ON_BN_CLICKED(IDC_NEXT_TRACK, OnNextTrack),
      ON_BN_CLICKED(IDC_STOP_PLAYBACK, OnStopPlayback),
      ON_BN_CLICKED(IDC_MAX_VOLUME, OnMaxVolume),
      ON_BN_CLICKED(IDC_VOLUME_UP, OnVolumeUp),
      ON_BN_CLICKED(IDC_VOLUME_DOWN, OnVolumeDown),
      ON_BN_CLICKED(IDC_MUTE, OnMute),
      ON_BN_CLICKED(IDC_DISCONNECT, OnDisconnect),
      ON_BN_CLICKED(IDC_START_RECORDING, OnStartRecording),
      ON_BN_CLICKED(IDC_STOP_RECORDING, OnStopRecording),
      ON_BN_CLICKED(IDC_RECORDING_CONTROL, OnRecordingControl),
      ON_BN_CLICKED(IDC_PREVIEW_FILE, OnPreviewFile),
      ON_BN_CLICKED(IDC_BROWSE, OnBrowse),
      ON_BN_CLICKED(IDC_READ_TEXT, OnReadText),
      ON_BN_CLICKED(IDC_SPEAK_LOCAL, OnSpeakLocal),
      ON_BN_CLICKED(IDC_UPLOAD_AND_PLAY, OnUploadAndPlay),
      ON_BN_CLICKED(IDC_REFRESH, OnRefresh),
      ON_BN_CLICKED(IDC_AUTO_REFRESH, OnAutoRefresh),
      ON_LBN_DBLCLK(IDC_SONG_LIST, OnSongListDblClk),
  };
}

BOOL CDeskRemoteDlg::OnInitDialog() {
  // The base fills the built-in list entries and shows the members first,
  // so the settings below land on filled lists.
  CDialog::OnInitDialog();

  // The About box is reached from the kit's stand-in for the system menu
  // (a context menu on the dialog's face, and Alt+Space), since Linux
  // window managers keep the title bar's menu to themselves.
  const CString aboutMenu = LoadResString(IDS_ABOUTBOX);
  if (!aboutMenu.isEmpty()) {
    AppendSystemMenuEntry(CString(), 0);
    AppendSystemMenuEntry(aboutMenu, IDM_ABOUTBOX);
  }

  // The caption tells the link's state from the first paint on, so a user
  // never reads a bare title as "connected".
  SetIcon(m_hIcon, true);
  SetIcon(m_hIcon, false);
  m_remote.ShowLinkState();

  // Settings next to the program win (a build folder, a portable copy);
  // installed, the user's file, else the system's.
  m_paths = CAppPaths(QStringLiteral("deskcue"), m_programFolderOverride);
  LoadSettings(m_paths.SettingsFile());

  // With auto refresh on, 刷新状态 would only race the timer: it is greyed.
  if (m_autoRefresh) {
    SetTimer(IDT_AUTO_REFRESH, m_refreshInterval);
    GetDlgItem(IDC_REFRESH)->EnableWindow(false);
  }

  // The current folder is where 录音.mp3 is written and 浏览 starts: the
  // program folder where the user may write it (a build folder, a portable
  // copy), installed the recordings folder.
  m_currentFolder = m_paths.RecordingFolder();
  QDir::setCurrent(m_currentFolder);

  // The recorder draws over the frame the template keeps for it; without a
  // capture device the rest of the program still works, so this only warns.
  CWnd* frame = GetDlgItem(IDC_RECORDING_FRAME);
  const QRect display = frame ? ScreenToClient(frame->GetWindowRect()) : QRect();
  if (!m_recorder.Initialize(0, 4096, this, display, nullptr, this)) {
    ShowMessageBox(dialog(), QStringLiteral("录制设备初始化错误，不能进行MP3录音。"), {}, MB_OK);
  } else if (CWnd* start = GetDlgItem(IDC_START_RECORDING)) {
    // The level meter in the strip between the display and the buttons
    // under it, clear of both; where the strip is too thin there is none.
    const QRect below = ScreenToClient(start->GetWindowRect());
    const int top = display.y() + display.height() + 2, bottom = below.y() - 2;
    if (bottom - top >= kMinMeterHeight)
      m_recorder.PlaceMeter(
          QRect(display.x(), top, display.width(), std::min(bottom - top, kMaxMeterHeight)));
  }

  // No per-thread set-up for the speech voice: espeak-ng runs on the
  // voice's own worker. TRUE lets the kit put the focus on the first control.
  return TRUE;
}

void CDeskRemoteDlg::AddStatusLine(const char* utf8Line) { m_remote.AddStatusLine(utf8Line); }

void CDeskRemoteDlg::AfterExchange() {
  // A link that closed under an exchange (lost connection, a reply no
  // server sends) leaves the dialog not connected: the auto refresh stops
  // as on 断开连接, the check box and IDC_REFRESH stay as they are.
  if (!m_link.IsConnected()) KillTimer(IDT_AUTO_REFRESH);
}

void CDeskRemoteDlg::AfterReconnect() {
  // As after 开始连接: the server's state at once. The auto refresh that the
  // lost connection stopped goes on when its check box is still ticked.
  RefreshStatus(RefreshCause::Auto);
  if (m_autoRefresh && m_link.IsConnected()) SetTimer(IDT_AUTO_REFRESH, m_refreshInterval);
}

// ---- Connection ---------------------------------------------------------

void CDeskRemoteDlg::OnConnect() {
  // An open link is left first, without a line.
  if (m_remote.Connect()) RefreshStatus();
}

void CDeskRemoteDlg::OnDisconnect() {
  if (!m_remote.Leave()) return;  // not connected: nothing shown
  AddStatusLine(status_lines::kDisconnected);
  KillTimer(IDT_AUTO_REFRESH);
}

// ---- Schedule and tracks ------------------------------------------------

void CDeskRemoteDlg::OnSwitchSchedule() { m_remote.SwitchSchedule(); }
void CDeskRemoteDlg::OnPlayCommonTrack() { m_remote.PlayCommonTrack(); }
void CDeskRemoteDlg::OnPlayListTrack() { m_remote.PlayListTrack(); }

// ---- Player buttons: SendPlayerControl, then the button's line ------------

void CDeskRemoteDlg::OnPlayPause() { m_remote.PlayerButton(PlayPause); }
void CDeskRemoteDlg::OnPreviousTrack() { m_remote.PlayerButton(PreviousTrack); }
void CDeskRemoteDlg::OnNextTrack() { m_remote.PlayerButton(NextTrack); }
void CDeskRemoteDlg::OnStopPlayback() { m_remote.PlayerButton(StopPlayback); }
void CDeskRemoteDlg::OnVolumeUp() { m_remote.PlayerButton(VolumeUp); }
void CDeskRemoteDlg::OnVolumeDown() { m_remote.PlayerButton(VolumeDown); }
void CDeskRemoteDlg::OnMute() { m_remote.PlayerButton(Mute); }
void CDeskRemoteDlg::OnMaxVolume() { m_remote.PlayerButton(MaxVolume); }

// ---- About, painting and closing ----------------------------------------------------

void CDeskRemoteDlg::OnSysCommand(unsigned id) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about(this);
    about.DoModal();
    return;
  }
  CDialog::OnSysCommand(id);
}

BOOL CDeskRemoteDlg::OnHelpInfo() {
  OnSysCommand(IDM_ABOUTBOX);
  return TRUE;
}

void CDeskRemoteDlg::OnPaint() {
  // Minimized: the icon centred in the client area.
  if (!IsIconic()) return;
  const QRect client = GetClientRect();
  const QSize size(32, 32);
  QPainter painter(dialog());
  painter.fillRect(client, dialog()->palette().window());
  painter.drawPixmap((client.width() - size.width() + 1) / 2,
                     (client.height() - size.height() + 1) / 2, m_hIcon.pixmap(size));
}

void CDeskRemoteDlg::OnOK() {
  // Enter outside the announcement box and the push buttons. A user who
  // types an address and presses Enter wants to connect; anywhere else the
  // key does nothing. It never ends the program, as the dialog ending would
  // lose the session on the most natural key press: Esc and the close box
  // do that.
  QWidget* address = ControlWidget(IDC_SERVER_COMBO);
  QWidget* focus = dialog()->focusWidget();
  if (address && focus && (focus == address || address->isAncestorOf(focus))) OnConnect();
}

void CDeskRemoteDlg::OnCancel() {
  // Esc, the close box.
  OnDisconnect();
  CDialog::OnCancel();
}
