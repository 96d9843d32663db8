// CDeskRemoteDlg: the main dialog of the desktop remote (template 102).
// Connection and command buttons, the status list, settings, file upload,
// spoken announcements, the server status view and the recording buttons.
//
// Texts are held as QString; they cross the link as code page 936 bytes,
// converted at the link's edge (codepage::Utf8ToAnsi / AnsiToUtf8).
//
// What a test or bench puts in place of the desktop's own (the program
// folder, the file dialog, the desktop's "open", the clock, the recorder's
// library, the server port, the link's bounds) it sets through the setters
// under "Seams" below, before Create() where it matters.
#pragma once

#include <QDateTime>
#include <QIcon>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deskcue/color_static.h"
#include "deskcue/recorder/wave_recorder.h"
#include "deskcue/song_bytes.h"
#include "link/control_link.h"
#include "platform/app/app_paths.h"
#include "platform/speech/speech_voice.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "remote/remote_commands.h"

class CDeskRemoteDlg : public CDialog {
 public:
  explicit CDeskRemoteDlg(CWnd* parent = nullptr);
  ~CDeskRemoteDlg() override;

  // Reads the settings file at `path` and fills the dialog; false when the
  // file cannot be opened (nothing changed then).
  bool LoadSettings(const QString& path);
  // One status exchange that updates the song list and the current item.
  // Asked (刷新状态, a connect) adds the double-click hint for every list
  // received; Auto (the auto-refresh timer, a reconnect of its own) only for
  // a list that changed.
  enum class RefreshCause { Asked, Auto };
  void RefreshStatus(RefreshCause cause = RefreshCause::Asked);
  // Expands the placeholders and lets the local voice speak the text; false
  // only when the voice cannot be made.
  bool SpeakText(const QString& text);

  // Inserts a status line at the top of the status list (nullptr: none);
  // the list keeps its newest kMaxStatusLines lines.
  void AddStatusLine(const char* utf8Line);

  // ---- Seams ----------------------------------------------------------------

  // The folder (with or without its trailing "/") to use as the program
  // folder: made the current directory where it can be written; Remote.ini
  // and the recording are found from it (platform/app/app_paths.h). Call
  // before Create(). Empty: the running program's folder.
  void SetProgramFolder(const QString& folder);
  // Replaces the open-file dialog of 浏览: returns the chosen path, or an
  // empty string for a cancel.
  void SetChooseFile(std::function<QString(QWidget* parent)> chooseFile);
  // Replaces the desktop's "open" of 本地试听.
  void SetOpenDocument(std::function<void(const QUrl& url)> openDocument);
  // The clock the announcement placeholders read (the system's by default).
  void SetClock(std::function<QDateTime()> clock);
  // The recorder's MP3 encoder library (see CWaveRecorder::SetEncoderLibrary),
  // its bounds and how it makes its files, for the recordings started after
  // the call. The capture device is chosen for the process (wavein).
  void SetEncoderLibrary(const QString& path);
  void SetRecorderLimits(const RecorderLimits& limits);
  void SetRecordingFileMaker(OutputFileMaker maker);
  // The recorder behind the recording buttons, to be looked at: its state,
  // the time it has recorded, its display and level meter.
  const CWaveRecorder& Recorder() const { return m_recorder; }
  // The server port the next connect goes to: 1580 unless Remote.ini's
  // 端口 gave another when the dialog opened.
  void SetServerPort(int port);
  int ServerPort() const;
  // The link's bounds on its waits (link/link_limits.h).
  void SetLinkLimits(const LinkLimits& limits);
  // The wait in ms before reconnect attempt `attempt` (0 for the first);
  // empty: CRemoteCommands::ReconnectDelayMs.
  void SetReconnectDelays(std::function<int(int attempt)> delayMs);

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  std::vector<MessageMapEntry> GetMessageMap() override;
  void OnOK() override;
  void OnCancel() override;
  void OnTimer(unsigned id) override;
  void OnSysCommand(unsigned id) override;
  // F1: the About box (Alt+Space, the system menu's key, is taken by most
  // window managers).
  BOOL OnHelpInfo() override;
  // The announcement box's tip: its text as it would be spoken now.
  CString OnNeedToolTipText(int id) override;
  void OnPaint() override;

  // Connection and commands.
  void OnConnect();
  void OnDisconnect();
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

  // Recording group.
  void OnStartRecording();
  void OnStopRecording();
  void OnRecordingControl();

  // File group.
  void OnPreviewFile();
  void OnBrowse();
  void OnUploadAndPlay();

  // Announcements.
  void OnReadText();
  void OnSpeakLocal();

  // Status view.
  void OnRefresh();
  void OnAutoRefresh();
  void OnSongListDblClk();

 private:
  // After an exchange: a link that closed under it stops the auto refresh.
  void AfterExchange();
  // After a reconnect attempt (auto reconnect) opened the link.
  void AfterReconnect();
  // Whether `fileName` is the file the recorder is recording (or still
  // finishing after 停止录音).
  bool IsBeingRecorded(const QString& fileName) const;

  // Seams, see SetChooseFile, SetOpenDocument and SetClock.
  std::function<QString(QWidget* parent)> m_chooseFile;
  std::function<void(const QUrl& url)> m_openDocument;
  std::function<QDateTime()> m_clock;

  // Members, in the order of the dialog's design.
  CListBox m_songList;
  // The song list's entries as the server sent them (code page 936), so a
  // refresh that brings the same list leaves the list box alone.
  SongBytes m_songBytes;
  SongBytes m_songSpare;  // a refresh reads new entries into this
  CColorStatic m_nowPlaying;
  CProgressCtrl m_progress;
  CComboBox m_listTrackCombo;
  CComboBox m_commonTrackCombo;
  CListBox m_statusList;
  CComboBox m_serverCombo;
  CString m_serverAddress;
  int m_scheduleIndex = 0;
  int m_commonTrackIndex = 0;
  int m_listTrackIndex = 0;
  CString m_speechText;
  CString m_fileName;
  BOOL m_autoRefresh = FALSE;
  int m_refreshInterval = 3000;
  // The program folder and where the settings and recordings are found from
  // it; fixed when the dialog opens.
  CAppPaths m_paths;
  // The current directory, made so when the dialog opens and again after the
  // file dialog: the program folder, or installed the recordings folder.
  CString m_currentFolder;
  // The file the current or last recording was written to; empty when its
  // file could not be made.
  CString m_recordingPath;
  bool m_recordingStarted = false;  // the last 开始录音 started the device
  CWaveRecorder m_recorder;
  CControlLink m_link;  // m_connected, m_socket and m_port (1580 unless the settings say otherwise)
  std::unique_ptr<ISpeechVoice> m_voice;
  std::u16string m_speechBuffer;
  QIcon m_hIcon;

  // The command handlers both main dialogs share, and the exchange runner
  // every exchange with the server goes through.
  CRemoteCommands m_remote;

  QString m_programFolderOverride;
};

// Placeholders of a spoken announcement ({日期} {星期} {时间}) replaced
// from one reading of the clock.
QString ExpandPlaceholders(QString text, const QDateTime& now);
// The announcement box's tip: "本地朗读为：" and the text as ExpandPlaceholders
// makes it; empty when the text has no placeholder (nothing to preview).
QString SpokenPreview(const QString& text, const QDateTime& now);

// The filter list of the open-file dialog of 浏览, in Qt's form.
QStringList MusicFileFilters();
