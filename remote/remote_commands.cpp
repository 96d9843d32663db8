#include "remote/remote_commands.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QTimer>

#include "commands/commands.h"
#include "commands/status_lines.h"
#include "remote/remote_text.h"

namespace {
// The commands objects alive, so that a program that ends without its
// dialog closing (the X server's connection lost: the platform ends the
// process at once) still leaves the server.
std::vector<CRemoteCommands*>& Alive() {
  static std::vector<CRemoteCommands*> alive;
  return alive;
}
}  // namespace

void CRemoteCommands::LeaveAllAtExit() {
  for (CRemoteCommands* commands : Alive()) {
    // An exchange under way has the link: it is left as it is.
    if (!commands->IsBusy() && commands->m_link.IsConnected()) commands->m_link.Leave();
  }
}

CRemoteCommands::CRemoteCommands(CDialog& dialog, CControlLink& link, CListBox& statusList,
                                 RemoteMembers members, RemoteHooks hooks)
    : m_dialog(dialog),
      m_link(link),
      m_statusList(statusList),
      m_members(members),
      m_hooks(std::move(hooks)) {
  Alive().push_back(this);  // made before the handler is registered, so it outlives it
  static const bool registered = std::atexit(&CRemoteCommands::LeaveAllAtExit) == 0;
  (void)registered;
}

CRemoteCommands::~CRemoteCommands() {
  StopReconnect();
  std::vector<CRemoteCommands*>& alive = Alive();
  alive.erase(std::remove(alive.begin(), alive.end(), this), alive.end());
}

void CRemoteCommands::AddStatusLine(const char* utf8Line) {
  if (!utf8Line) return;
  m_statusList.InsertString(0, QString::fromUtf8(utf8Line));
  for (int count = m_statusList.GetCount(); count > kMaxStatusLines; --count)
    m_statusList.DeleteString(count - 1);
  // The newest line is seen, also when the user had scrolled down the list.
  m_statusList.SetTopIndex(0);
}

bool CRemoteCommands::BeginCommand() {
  if (IsBusy()) return false;
  if (!m_link.IsConnected()) {
    AddStatusLine(status_lines::kNotConnected);
    return false;
  }
  m_dialog.UpdateData(TRUE);
  return true;
}

bool CRemoteCommands::RunExchange(const std::function<const char*()>& call,
                                  const std::function<void()>& onCloseRequest) {
  return Exchange(call, onCloseRequest, true);
}

bool CRemoteCommands::Exchange(const std::function<const char*()>& call,
                               const std::function<void()>& onCloseRequest, bool lossCounts) {
  const bool wasOpen = m_link.IsConnected();
  const char* line = nullptr;
  if (!m_runner.Run([&] { line = call(); }, onCloseRequest)) return false;
  AddStatusLine(line);
  ShowLinkState();
  if (m_hooks.afterExchange) m_hooks.afterExchange();
  if (lossCounts && wasOpen && !m_link.IsConnected()) LinkLost();
  return true;
}

// ---- The link's state in the caption ---------------------------------------

void CRemoteCommands::ShowLinkState() {
  ShowLinkState(m_link.IsConnected() ? LinkState::Connected : LinkState::NotConnected);
}

void CRemoteCommands::ShowLinkState(LinkState state) {
  if (!m_dialog.IsWindow()) return;
  if (!m_baseCaption) m_baseCaption = m_dialog.GetWindowText();
  QString caption = *m_baseCaption;
  switch (state) {
    case LinkState::Connected:
      caption += QStringLiteral(" - 已连接 ") + m_linkAddress;
      break;
    case LinkState::Connecting:
      caption += QStringLiteral(" - 连接中 ") + m_linkAddress + QStringLiteral("…");
      break;
    case LinkState::NotConnected:
      caption += QStringLiteral(" - 未连接");
      break;
  }
  m_dialog.SetWindowText(caption);
}

// ---- Connection -----------------------------------------------------------

bool CRemoteCommands::Connect() {
  if (IsBusy()) return false;
  StopReconnect();  // the user's own connect replaces any attempt still to come
  m_dialog.UpdateData(TRUE);
  return ConnectTo(m_members.serverAddress);
}

bool CRemoteCommands::ConnectTo(const QString& addressText) {
  const std::optional<std::string> address = ToAnsi(addressText);
  if (!address) {
    AddStatusLine(status_lines::kAddressNotEncodable);
    return false;
  }
  const int port = m_link.Port();
  m_linkAddress = addressText;
  ShowLinkState(LinkState::Connecting);
  Exchange([&] { return commands::Connect(m_link, *address, port).line; }, nullptr, false);
  if (m_link.IsConnected()) m_connectedAt = std::chrono::steady_clock::now();
  return m_link.IsConnected();
}

CRemoteCommands::AttemptEnd CRemoteCommands::AttemptConnect() {
  const std::optional<std::string> address = ToAnsi(m_linkAddress);
  if (!address) return AttemptEnd::Failed;  // it connected once, so it has its bytes
  // The attempt runs on a link of its own, so that the user can walk away
  // from it (a server that takes the connection and never greets keeps it
  // for the reply limit): once it gave way, the dialog's link is free at
  // once and the attempt ends alone within the link's limits.
  struct Attempt {
    CControlLink link;
    ConnectOutcome outcome = ConnectOutcome::ConnectionFailed;
  };
  auto attempt = std::make_shared<Attempt>();
  attempt->link.SetLimits(m_link.Limits());
  const int port = m_link.Port();
  ShowLinkState(LinkState::Connecting);
  const CExchangeRunner::Ending ending = m_runner.RunGivingWay(
      [attempt, address = *address, port] {
        attempt->outcome = attempt->link.Connect(address, port);
      },
      // Opened after all: the server is told the remote leaves, as at any end.
      [attempt] { attempt->link.Leave(); });
  if (ending == CExchangeRunner::Ending::Busy) return AttemptEnd::Busy;
  if (ending == CExchangeRunner::Ending::GaveWay) {
    ShowLinkState();
    return AttemptEnd::GaveWay;
  }
  if (attempt->link.IsConnected()) {
    m_link.AdoptLink(attempt->link);
    m_connectedAt = std::chrono::steady_clock::now();
  }
  AddStatusLine(commands::ConnectAttemptLine(attempt->outcome));
  ShowLinkState();
  if (m_hooks.afterExchange) m_hooks.afterExchange();
  return m_link.IsConnected() ? AttemptEnd::Connected : AttemptEnd::Failed;
}

bool CRemoteCommands::Leave() {
  StopReconnect();
  if (IsBusy() || !m_link.IsConnected()) return false;
  bool wasOpen = false;
  m_runner.Run([&] { wasOpen = m_link.Leave(); });
  ShowLinkState();
  return wasOpen;
}

// ---- Reconnecting ------------------------------------------------------------

int CRemoteCommands::ReconnectDelayMs(int attempt) {
  constexpr int kFirstMs = 1000, kLongestMs = 60000;
  if (attempt < 0) attempt = 0;
  if (attempt >= 6) return kLongestMs;  // 64 s and more: the longest wait
  return std::min(kFirstMs << attempt, kLongestMs);
}

void CRemoteCommands::SetReconnectDelays(std::function<int(int attempt)> delayMs) {
  m_reconnectDelayMs = delayMs ? std::move(delayMs) : &CRemoteCommands::ReconnectDelayMs;
}

void CRemoteCommands::SetAutoReconnect(bool on) {
  m_autoReconnect = on;
  if (!on) StopReconnect();
}

bool CRemoteCommands::IsReconnecting() const {
  return m_reconnectTimer && m_reconnectTimer->isActive();
}

void CRemoteCommands::LinkLost() {
  if (!m_autoReconnect || m_linkAddress.isEmpty()) return;
  // A link that held a while starts over at the shortest wait; one lost
  // again soon after an attempt opened it (a server that greets and drops)
  // goes on waiting longer, so the status list does not fill every second.
  constexpr auto kHeldLongEnough = std::chrono::seconds(60);
  if (std::chrono::steady_clock::now() - m_connectedAt >= kHeldLongEnough) m_reconnectAttempt = 0;
  ScheduleReconnect();
}

void CRemoteCommands::ScheduleReconnect() {
  if (!m_reconnectTimer) {
    m_reconnectTimer = std::make_unique<QTimer>();
    m_reconnectTimer->setSingleShot(true);
    QObject::connect(m_reconnectTimer.get(), &QTimer::timeout, [this] { ReconnectAttempt(); });
  }
  m_reconnectTimer->start(std::max(0, m_reconnectDelayMs(m_reconnectAttempt)));
}

void CRemoteCommands::ReconnectAttempt() {
  if (m_link.IsConnected()) return;  // connected meanwhile: nothing to do
  switch (AttemptConnect()) {
    case AttemptEnd::Busy: {
      // An exchange of the dialog's own runs (the handheld's data connection
      // request): the attempt follows it.
      constexpr int kBusyRetryMs = 200;
      m_reconnectTimer->start(kBusyRetryMs);
      return;
    }
    case AttemptEnd::Connected:
      ++m_reconnectAttempt;
      if (m_hooks.afterReconnect) m_hooks.afterReconnect();
      return;
    case AttemptEnd::GaveWay:
      // The user's input comes next and may stop the attempts (开始连接,
      // 断开连接, the end of the program); if it does not, they go on.
    case AttemptEnd::Failed:
      ++m_reconnectAttempt;
      ScheduleReconnect();
      return;
  }
}

void CRemoteCommands::StopReconnect() {
  if (m_reconnectTimer) m_reconnectTimer->stop();
  m_reconnectAttempt = 0;
}

// ---- Schedule and tracks ----------------------------------------------------

void CRemoteCommands::SwitchSchedule() {
  if (!BeginCommand()) return;
  const int index = m_members.scheduleIndex;
  RunExchange([&] { return commands::SwitchSchedule(m_link, index).line; });
}

bool CRemoteCommands::SendIndexCommand(commands::IndexCommand command, int index) {
  bool sent = false;
  RunExchange([&] {
    const commands::CommandResult<SendOutcome> result = command(m_link, index);
    sent = result.Succeeded();
    return result.line;
  });
  return sent;
}

void CRemoteCommands::PlayCommonTrack() {
  if (!BeginCommand()) return;
  SendIndexCommand(&commands::PlayCommonTrack, m_members.commonTrackIndex);
}

void CRemoteCommands::PlayListTrack() {
  if (!BeginCommand()) return;
  SendIndexCommand(&commands::PlayListTrack, m_members.listTrackIndex);
}

// ---- Player buttons ---------------------------------------------------------

bool CRemoteCommands::SendPlayerControl(int argument) {
  if (!BeginCommand()) return false;
  // No line of its own when sent (the caller says what the step did); a
  // fault's line shows here.
  auto quietStep = [](CControlLink& link, int step) {
    commands::CommandResult<SendOutcome> result = commands::PlayerControl(link, step);
    if (result.Succeeded()) result.line = nullptr;
    return result;
  };
  return SendIndexCommand(quietStep, argument);
}

void CRemoteCommands::PlayerButton(int argument) {
  if (!BeginCommand()) return;
  SendIndexCommand(&commands::PlayerControl, argument);  // the step's line when sent
}

// ---- Text to be spoken ---------------------------------------------------------

void CRemoteCommands::ReadText() {
  if (!BeginCommand()) return;
  if (m_members.speechText.isEmpty()) return;
  // Sent as typed: placeholders are expanded only for local speech.
  const std::optional<std::string> text = ToAnsi(m_members.speechText);
  if (!text) {
    AddStatusLine(status_lines::kTextNotEncodable);
    return;
  }
  RunExchange([&] { return commands::ReadText(m_link, *text).line; });  // no line when sent
}
