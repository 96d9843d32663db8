// CRemoteCommands: the command handlers both main dialogs share (the desktop's
// CDeskRemoteDlg and the handheld's CRemoteDlg), and the opening every
// handler that talks to the server goes through. The commands themselves,
// their bytes, outcomes and status lines, are the command layer's
// (commands/commands.h), which cuectl and cueweb call too; what is the
// dialogs' own is here: taking the controls into the members, the exchange
// runner, the status list, the caption and reconnecting.
//
// A dialog owns one CRemoteCommands beside its link and calls it from its
// handlers; what differs between the dialogs is given to it:
//  - the dialog (for taking the controls into the members), its link, its
//    status list, and references to the members the commands read
//    (RemoteMembers: the dialogs name them alike);
//  - the dialog's own steps at the commands' moments (RemoteHooks): after
//    every exchange (the desktop stops its auto refresh when the link closed
//    under the exchange; the handheld has no rule), and after a reconnect.
//
// The window caption tells the link's state after the dialog's own caption
// (ShowLinkState): " - 已连接 ADDRESS", " - 连接中 ADDRESS…" while a connect
// runs, " - 未连接" otherwise. Every exchange shows it again when it ends, so
// a connection found lost by any exchange, a refused greeting and a leave
// all show at once.
//
// Reconnecting, when the settings ask for it (SetAutoReconnect): a
// connection that an exchange finds lost is followed by reconnect attempts
// to the same address after 1, 2, 4 … 60 s, each a connect with its line,
// run through the exchange runner. The user did not ask for them, so they
// give way to the user (CExchangeRunner::RunGivingWay): any click, key or
// the close box during an attempt abandons it at once, without a line, and
// is then handled; the next attempt follows at its time. A successful one
// runs RemoteHooks::afterReconnect and ends them; a press of the connect
// button, Leave (断开连接, the dialog's end) and the end of the commands stop
// them.
//
// Every exchange runs through Runner() (platform/ui/exchange_runner.h): the
// window repaints and gets its timers meanwhile, user input waits until the
// exchange ends, and only one exchange runs at a time. A handler entered
// while an exchange runs (a timer tick, a posted event) does nothing and
// shows nothing. The link is touched only by the exchange while one runs.
//
// Texts are QString; they cross the link as code page 936 bytes
// (remote/remote_text.h). A text that code page cannot carry gets its own
// line and nothing is sent.
//
// A typical handler:
//   void CRemoteDlg::OnSwitchSchedule() { m_remote.SwitchSchedule(); }
//   void CRemoteDlg::OnPlayPause() { m_remote.PlayerButton(PlayPause); }
// and an exchange of the dialog's own (the desktop's upload, its status view):
//   if (!m_remote.BeginCommand()) return;   // busy, or "错误:还未连接服务端!"
//   m_remote.RunExchange([&] { return commands::Upload(m_link, ...).line; });
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "commands/commands.h"
#include "link/control_link.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/exchange_runner.h"

class QTimer;

// The status list keeps this many lines, the newest on top; older lines
// drop off the bottom (auto refresh at 1 s adds 86,400 lines a day).
inline constexpr int kMaxStatusLines = 10000;

// The members of a main dialog the shared commands read, after taking the
// controls into them.
struct RemoteMembers {
  CString& serverAddress;
  int& scheduleIndex;
  int& commonTrackIndex;
  int& listTrackIndex;
  CString& speechText;
};

// What the owning dialog runs at the commands' moments, on the interface
// thread; either may be empty.
struct RemoteHooks {
  // After every exchange, its line shown and the caption brought up to date.
  std::function<void()> afterExchange;
  // After a reconnect attempt that opened the link (the desktop runs its
  // status exchange then, as after 开始连接).
  std::function<void()> afterReconnect;
};

class CRemoteCommands {
 public:
  CRemoteCommands(CDialog& dialog, CControlLink& link, CListBox& statusList, RemoteMembers members,
                  RemoteHooks hooks = {});
  ~CRemoteCommands();
  CRemoteCommands(const CRemoteCommands&) = delete;
  CRemoteCommands& operator=(const CRemoteCommands&) = delete;

  // Inserts a status line (UTF-8) at the top of the status list and scrolls
  // it into view; nullptr adds none. Lines past kMaxStatusLines drop off the
  // bottom.
  void AddStatusLine(const char* utf8Line);

  // ---- The commands -------------------------------------------------------

  // Connecting: takes the controls into the members, connects to
  // serverAddress on the link's port (an open link is left first, without
  // a line) and adds the outcome's line; a refused or unanswered greeting
  // gets the connect-failure line. True when the link is open then.
  bool Connect();
  // Leaving: when the link is open, sends "QQQ" and closes it; true when it
  // was open. No line (the desktop adds "远程连接已断开!" itself).
  bool Leave();
  // 切换: SwitchSchedule with scheduleIndex and its line.
  void SwitchSchedule();
  // 播放 of the common and the list tracks: PlayCommonTrack with
  // commonTrackIndex / PlayListTrack with listTrackIndex, then
  // "常用曲目播放命令已发送!" / "列表曲目播放命令已发送!".
  void PlayCommonTrack();
  void PlayListTrack();
  // SendPlayerControl(argument): "错误:还未连接服务端!" and false when the
  // link is closed; otherwise takes the controls into the members, sends
  // PlayerControl with the argument and returns true when it went out (a
  // lost connection gets its line and false).
  bool SendPlayerControl(int argument);
  // A player button: SendPlayerControl, then the button's line when sent.
  void PlayerButton(int argument);
  // 远程朗读 / 语音: ReadText with speechText; an empty text sends nothing and
  // shows nothing, as does a text that was sent.
  void ReadText();

  // ---- The link's state ------------------------------------------------------

  // Puts the link's state after the dialog's caption (the caption the window
  // has at the first call; a dialog calls this from OnInitDialog).
  void ShowLinkState();

  // ---- Reconnecting after a lost connection ---------------------------------

  // Off unless the settings switch it on ("自动重连=开").
  void SetAutoReconnect(bool on);
  bool AutoReconnect() const { return m_autoReconnect; }
  // True while a reconnect attempt is waiting for its time.
  bool IsReconnecting() const;
  // The wait before the attempt `attempt` (0 for the first), in ms: 1, 2,
  // 4 … 60 s.
  static int ReconnectDelayMs(int attempt);
  // Puts `delayMs` in place of ReconnectDelayMs (tests shorten the waits
  // instead of sitting them out); empty: ReconnectDelayMs again.
  void SetReconnectDelays(std::function<int(int attempt)> delayMs);

  // ---- The opening of a handler that talks to the server ---------------------

  // False while an exchange runs (nothing shown), and when the link is
  // closed (the line "错误:还未连接服务端!"); otherwise takes the controls
  // into the members and returns true.
  bool BeginCommand();
  // Runs `call` as the exchange (off the interface thread, wait cursor,
  // repaint, input held), adds the line it returns (nullptr: none), then
  // runs RemoteHooks::afterExchange. False, with nothing run, while another
  // exchange runs. `call` touches the link and plain data only; what it must
  // show goes through Runner().Post().
  // `onCloseRequest`: see CExchangeRunner::Run.
  bool RunExchange(const std::function<const char*()>& call,
                   const std::function<void()>& onCloseRequest = nullptr);
  // True while an exchange runs; the link is the exchange's then.
  bool IsBusy() const { return m_runner.IsRunning(); }
  CExchangeRunner& Runner() { return m_runner; }

 private:
  // At the process's exit: every open link not in an exchange is left.
  static void LeaveAllAtExit();
  // Runs a command without reply as the exchange, with its line; true when sent.
  bool SendIndexCommand(commands::IndexCommand command, int index);
  // RunExchange; `lossCounts`: a link open before it and closed after it was
  // lost (not so for a connect, which leaves the open link itself).
  bool Exchange(const std::function<const char*()>& call,
                const std::function<void()>& onCloseRequest, bool lossCounts);
  // Connects to `address` (as the user gave it) with the outcome's line.
  bool ConnectTo(const QString& address);
  // One reconnect attempt to the last address, giving way to the user; on
  // success its link becomes the dialog's.
  enum class AttemptEnd { Connected, Failed, GaveWay, Busy };
  AttemptEnd AttemptConnect();
  void LinkLost();
  void ScheduleReconnect();
  void ReconnectAttempt();
  void StopReconnect();
  enum class LinkState { NotConnected, Connecting, Connected };
  void ShowLinkState(LinkState state);

  CDialog& m_dialog;
  CControlLink& m_link;
  CListBox& m_statusList;
  RemoteMembers m_members;
  RemoteHooks m_hooks;
  std::function<int(int attempt)> m_reconnectDelayMs = &CRemoteCommands::ReconnectDelayMs;
  CExchangeRunner m_runner;
  // The dialog's own caption, taken at the first ShowLinkState.
  std::optional<QString> m_baseCaption;
  // The address of the last connect, as the user gave it.
  QString m_linkAddress;
  bool m_autoReconnect = false;
  int m_reconnectAttempt = 0;                           // attempts made since the link was lost
  std::chrono::steady_clock::time_point m_connectedAt;  // the last connect that opened the link
  std::unique_ptr<QTimer> m_reconnectTimer;             // made on the first loss
};
