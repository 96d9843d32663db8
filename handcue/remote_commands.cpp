// The handlers that talk to the server: connecting, the schedule action,
// the preset tracks, the player buttons and the text to be spoken.
#include <optional>
#include <string>

#include "handcue/remote_dlg.h"
#include "handcue/resource.h"
#include "link/messages.h"
#include "link/status_lines.h"
#include "platform/codepage/codepage.h"

namespace {
// Gives nullopt when the text cannot be written in the code page; callers then report it and send
// nothing.
std::optional<std::string> ToAnsi(const QString& text) {
  return codepage::Utf16ToAnsi(text.toStdU16String());
}
}  // namespace

void CRemoteDlg::OnConnect() {
  // Brings the address typed or picked in the combo into m_serverAddress. It is encoded before
  // Connect is called, so an address that fails there leaves an open link as it was.
  UpdateData(TRUE);
  const std::optional<std::string> address = ToAnsi(m_serverAddress);
  if (!address) {
    AddStatusLine(status_lines::kAddressNotEncodable);
    return;
  }
  // An open link is left first, without a line; the handheld runs no status
  // exchange after connecting.
  AddStatusLine(ConnectLine(m_link.Connect(*address, m_link.Port())));
}

void CRemoteDlg::OnSwitchSchedule() {
  if (!m_link.IsConnected()) {
    AddStatusLine(status_lines::kNotConnected);
    return;
  }
  // The index member is stale until this call copies the combo's selection into it; skipping it
  // would send the earlier choice.
  UpdateData(TRUE);
  AddStatusLine(SwitchLine(m_scheduleIndex, m_link.SwitchSchedule(m_scheduleIndex)));
}

void CRemoteDlg::OnPlayCommonTrack() {
  if (!m_link.IsConnected()) {
    AddStatusLine(status_lines::kNotConnected);
    return;
  }
  UpdateData(TRUE);
  const SendOutcome outcome = m_link.SendCommand(PlayCommonTrack, m_commonTrackIndex);
  // Success has a line of its own for this command; any other outcome gets the general line from
  // SendLine.
  AddStatusLine(outcome == SendOutcome::Sent ? status_lines::kCommonTrackSent : SendLine(outcome));
}

void CRemoteDlg::OnPlayListTrack() {
  if (!m_link.IsConnected()) {
    AddStatusLine(status_lines::kNotConnected);
    return;
  }
  UpdateData(TRUE);
  const SendOutcome outcome = m_link.SendCommand(PlayListTrack, m_listTrackIndex);
  AddStatusLine(outcome == SendOutcome::Sent ? status_lines::kListTrackSent : SendLine(outcome));
}

// Shared path of the player and volume buttons. It reports failures itself and returns true only
// after a send, so the caller adds the success line and a press never shows both.
bool CRemoteDlg::SendPlayerControl(int argument) {
  if (!m_link.IsConnected()) {
    AddStatusLine(status_lines::kNotConnected);
    return false;
  }
  // No field feeds the argument here, but the members still take over what the controls hold.
  UpdateData(TRUE);
  const SendOutcome outcome = m_link.SendCommand(PlayerControl, argument);
  if (outcome != SendOutcome::Sent) {
    AddStatusLine(SendLine(outcome));
    return false;
  }
  return true;
}

// The same constant must go to both calls, or the status line would name a different command from
// the one sent. The seven handlers below follow this pattern.
void CRemoteDlg::OnPlayPause() {
  if (SendPlayerControl(PlayPause)) AddStatusLine(PlayerControlLine(PlayPause));
}
void CRemoteDlg::OnPreviousTrack() {
  if (SendPlayerControl(PreviousTrack)) AddStatusLine(PlayerControlLine(PreviousTrack));
}
void CRemoteDlg::OnNextTrack() {
  if (SendPlayerControl(NextTrack)) AddStatusLine(PlayerControlLine(NextTrack));
}
void CRemoteDlg::OnStopPlayback() {
  if (SendPlayerControl(StopPlayback)) AddStatusLine(PlayerControlLine(StopPlayback));
}
void CRemoteDlg::OnVolumeUp() {
  if (SendPlayerControl(VolumeUp)) AddStatusLine(PlayerControlLine(VolumeUp));
}
void CRemoteDlg::OnVolumeDown() {
  if (SendPlayerControl(VolumeDown)) AddStatusLine(PlayerControlLine(VolumeDown));
}
void CRemoteDlg::OnMute() {
  if (SendPlayerControl(Mute)) AddStatusLine(PlayerControlLine(Mute));
}
void CRemoteDlg::OnMaxVolume() {
  if (SendPlayerControl(MaxVolume)) AddStatusLine(PlayerControlLine(MaxVolume));
}

void CRemoteDlg::OnReadText() {
  if (!m_link.IsConnected()) {
    AddStatusLine(status_lines::kNotConnected);
    return;
  }
  UpdateData(TRUE);
  // Empty text ends the press silently: nothing is sent and no line appears. The test follows
  // UpdateData because it must see the current text.
  if (m_speechText.isEmpty()) return;
  const std::optional<std::string> text = ToAnsi(m_speechText);
  if (!text) {
    AddStatusLine(status_lines::kTextNotEncodable);
    return;
  }
  AddStatusLine(ReadTextLine(m_link.ReadText(*text)));  // no line when sent
}
