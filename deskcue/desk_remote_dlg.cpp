#include "deskcue/desk_remote_dlg.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include "deskcue/about_dlg.h"
#include "deskcue/desk_icon.h"
#include "deskcue/desk_resources.h"
#include "deskcue/desk_text.h"
#include "deskcue/resource.h"
#include "link/messages.h"
#include "link/status_lines.h"
#include "platform/ui/message_box.h"
#include "platform/ui/winapp.h"

namespace {
constexpr const char* kSettingsFileName = "Remote.ini";
}  // namespace

CDeskRemoteDlg::CDeskRemoteDlg(CWnd* parent)
    : CDialog(IDD_DESKREMOTE_DIALOG, parent),
      m_clock([] { return QDateTime::currentDateTime(); }),
      m_serverAddress(QStringLiteral("127.0.0.1")),
      m_speechText(QStringLiteral("语音合成朗读，请在此框中输入将要朗读的文本内容。")),
      m_hIcon(DeskIcon()) {
  RegisterDeskResources();
}

CDeskRemoteDlg::~CDeskRemoteDlg() = default;  // the link closes its socket

void CDeskRemoteDlg::SetProgramFolder(const QString& folder) {
  m_programFolderOverride = folder;
  if (!m_programFolderOverride.isEmpty() && !m_programFolderOverride.endsWith('/'))
    m_programFolderOverride += '/';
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
  // 1. The base fills the built-in list entries and shows the members.
  CDialog::OnInitDialog();

  // 2. A separator and the About entry in the kit's stand-in for the system
  //    menu (a context menu on the dialog's face, and Alt+Space).
  const CString aboutMenu = LoadResString(IDS_ABOUTBOX);
  if (!aboutMenu.isEmpty()) {
    AppendSystemMenuEntry(CString(), 0);
    AppendSystemMenuEntry(aboutMenu, IDM_ABOUTBOX);
  }

  // 3. The program icon, big and small.
  SetIcon(m_hIcon, true);
  SetIcon(m_hIcon, false);

  // 4. The program folder with its trailing "/", then the settings in it.
  CString folder = m_programFolderOverride;
  if (folder.isEmpty()) {
    const CString module = AfxGetModuleFileName();
    folder = module.left(module.lastIndexOf('/') + 1);
  }
  m_folder = folder + kSettingsFileName;
  LoadSettings(m_folder);

  // 5. Auto refresh from the settings.
  if (m_autoRefresh) {
    SetTimer(IDT_AUTO_REFRESH, m_refreshInterval);
    GetDlgItem(IDC_REFRESH)->EnableWindow(false);
  }

  // 6. The program folder alone, made the current directory.
  m_folder = folder;
  if (!m_folder.isEmpty()) QDir::setCurrent(m_folder);

  // 7. The recorder over frame 1027.
  CWnd* frame = GetDlgItem(IDC_RECORDING_FRAME);
  const QRect display = frame ? ScreenToClient(frame->GetWindowRect()) : QRect();
  if (!m_recorder.Initialize(0, 4096, this, display, nullptr, this)) {
    ShowMessageBox(dialog(), QStringLiteral("录制设备初始化错误，不能进行MP3录音。"), {}, MB_OK);
  }

  // 8. The speech voice needs no per-thread initialisation here (espeak-ng
  //    runs on the voice's own worker).

  // 9. Let the kit set the focus.
  return TRUE;
}

void CDeskRemoteDlg::AddStatusLine(const char* utf8Line) {
  if (utf8Line) m_statusList.InsertString(0, QString::fromUtf8(utf8Line));
}

void CDeskRemoteDlg::AfterExchange() {
  // A link that closed under an exchange (lost connection, a reply no
  // server sends) leaves the dialog not connected: the auto refresh stops
  // as on 断开连接, the check box and 1033 stay as they are.
  if (!m_link.IsConnected()) KillTimer(IDT_AUTO_REFRESH);
}

ExchangeScope::ExchangeScope(CDeskRemoteDlg& dlg) : m_dlg(dlg), m_busy(dlg.m_exchangeRunning) {
  if (m_busy) return;
  m_dlg.m_exchangeRunning = true;
  m_cursor = std::make_unique<CWaitCursor>();
}

ExchangeScope::~ExchangeScope() {
  if (m_busy) return;
  m_cursor.reset();
  m_dlg.m_exchangeRunning = false;
}

// ---- Connection ---------------------------------------------------------

void CDeskRemoteDlg::OnConnect() {
  UpdateData(TRUE);
  const std::optional<std::string> address = ToAnsi(m_serverAddress);
  if (!address) {
    AddStatusLine(status_lines::kAddressNotEncodable);
    return;
  }
  {
    ExchangeScope exchange(*this);
    if (exchange.Busy()) return;
    // An open link is left first, without a line.
    AddStatusLine(ConnectLine(m_link.Connect(*address, m_link.Port())));
  }
  if (m_link.IsConnected()) RefreshStatus();
}

void CDeskRemoteDlg::OnDisconnect() {
  if (!m_link.IsConnected()) return;
  {
    ExchangeScope exchange(*this);
    m_link.Leave();
  }
  AddStatusLine(status_lines::kDisconnected);
  KillTimer(IDT_AUTO_REFRESH);
}

// ---- Schedule and tracks ------------------------------------------------

void CDeskRemoteDlg::OnSwitchSchedule() {
  if (!m_link.IsConnected()) {
    AddStatusLine(status_lines::kNotConnected);
    return;
  }
  UpdateData(TRUE);
  ExchangeScope exchange(*this);
  if (exchange.Busy()) return;
  const SwitchOutcome outcome = m_link.SwitchSchedule(m_scheduleIndex);
  AddStatusLine(SwitchLine(m_scheduleIndex, outcome));
  AfterExchange();
}

bool CDeskRemoteDlg::SendIndexCommand(uint8_t code, int index, const char* sentLine) {
  ExchangeScope exchange(*this);
  if (exchange.Busy()) return false;
  const SendOutcome outcome = m_link.SendCommand(code, index);
  AddStatusLine(outcome == SendOutcome::Sent ? sentLine : SendLine(outcome));
  AfterExchange();
  return outcome == SendOutcome::Sent;
}

void CDeskRemoteDlg::OnPlayCommonTrack() {
  if (!m_link.IsConnected()) {
    AddStatusLine(status_lines::kNotConnected);
    return;
  }
  UpdateData(TRUE);
  SendIndexCommand(PlayCommonTrack, m_commonTrackIndex, status_lines::kCommonTrackSent);
}

void CDeskRemoteDlg::OnPlayListTrack() {
  if (!m_link.IsConnected()) {
    AddStatusLine(status_lines::kNotConnected);
    return;
  }
  UpdateData(TRUE);
  SendIndexCommand(PlayListTrack, m_listTrackIndex, status_lines::kListTrackSent);
}

// ---- Player buttons -------------------------------------------------------

bool CDeskRemoteDlg::SendPlayerControl(int argument) {
  if (!m_link.IsConnected()) {
    AddStatusLine(status_lines::kNotConnected);
    return false;
  }
  UpdateData(TRUE);
  ExchangeScope exchange(*this);
  if (exchange.Busy()) return false;
  const SendOutcome outcome = m_link.SendCommand(PlayerControl, argument);
  if (outcome != SendOutcome::Sent) {
    AddStatusLine(SendLine(outcome));
    AfterExchange();
    return false;
  }
  return true;
}

void CDeskRemoteDlg::OnPlayPause() {
  if (SendPlayerControl(PlayPause)) AddStatusLine(PlayerControlLine(PlayPause));
}
void CDeskRemoteDlg::OnPreviousTrack() {
  if (SendPlayerControl(PreviousTrack)) AddStatusLine(PlayerControlLine(PreviousTrack));
}
void CDeskRemoteDlg::OnNextTrack() {
  if (SendPlayerControl(NextTrack)) AddStatusLine(PlayerControlLine(NextTrack));
}
void CDeskRemoteDlg::OnStopPlayback() {
  if (SendPlayerControl(StopPlayback)) AddStatusLine(PlayerControlLine(StopPlayback));
}
void CDeskRemoteDlg::OnVolumeUp() {
  if (SendPlayerControl(VolumeUp)) AddStatusLine(PlayerControlLine(VolumeUp));
}
void CDeskRemoteDlg::OnVolumeDown() {
  if (SendPlayerControl(VolumeDown)) AddStatusLine(PlayerControlLine(VolumeDown));
}
void CDeskRemoteDlg::OnMute() {
  if (SendPlayerControl(Mute)) AddStatusLine(PlayerControlLine(Mute));
}
void CDeskRemoteDlg::OnMaxVolume() {
  if (SendPlayerControl(MaxVolume)) AddStatusLine(PlayerControlLine(MaxVolume));
}

// ---- About, painting and closing ----------------------------------------------------

void CDeskRemoteDlg::OnSysCommand(unsigned id) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about(this);
    about.DoModal();
    return;
  }
  CDialog::OnSysCommand(id);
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
  // Enter outside the announcement box and the push buttons.
  OnDisconnect();
  CDialog::OnOK();
}

void CDeskRemoteDlg::OnCancel() {
  // Esc, the close box.
  OnDisconnect();
  CDialog::OnCancel();
}
