// CRemoteDlg's handlers that talk to the server: connecting, the schedule action,
// the preset tracks, the player buttons and the text to be spoken. The
// desktop's dialog runs the same commands with the same lines.
#include "handcue/hand_remote_dlg.h"
#include "link/wire.h"

// Nothing follows a successful connect: the handheld runs no status exchange.
void CRemoteDlg::OnConnect() { m_remote.Connect(); }

void CRemoteDlg::OnSwitchSchedule() { m_remote.SwitchSchedule(); }
void CRemoteDlg::OnPlayCommonTrack() { m_remote.PlayCommonTrack(); }
void CRemoteDlg::OnPlayListTrack() { m_remote.PlayListTrack(); }

void CRemoteDlg::OnPlayPause() { m_remote.PlayerButton(PlayPause); }
void CRemoteDlg::OnPreviousTrack() { m_remote.PlayerButton(PreviousTrack); }
void CRemoteDlg::OnNextTrack() { m_remote.PlayerButton(NextTrack); }
void CRemoteDlg::OnStopPlayback() { m_remote.PlayerButton(StopPlayback); }
void CRemoteDlg::OnVolumeUp() { m_remote.PlayerButton(VolumeUp); }
void CRemoteDlg::OnVolumeDown() { m_remote.PlayerButton(VolumeDown); }
void CRemoteDlg::OnMute() { m_remote.PlayerButton(Mute); }
void CRemoteDlg::OnMaxVolume() { m_remote.PlayerButton(MaxVolume); }

// An empty text sends nothing and shows nothing; a sent text shows no line.
void CRemoteDlg::OnReadText() { m_remote.ReadText(); }
