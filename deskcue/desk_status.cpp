// The server status view: the song list, the item held ready, the refresh
// button, the auto-refresh timer and playing an entry by double-click.
#include "deskcue/desk_remote_dlg.h"
#include "deskcue/desk_text.h"
#include "deskcue/resource.h"
#include "link/messages.h"
#include "link/status_lines.h"

void CDeskRemoteDlg::RefreshStatus() {
  const int count = m_songList.GetCount();
  if (!m_link.IsConnected()) return;
  ExchangeScope exchange(*this);
  if (exchange.Busy()) return;  // the running exchange is the refresh

  int32_t current = -1;
  StatusHandlers handlers;
  handlers.current = [&](int32_t value) { current = value; };
  handlers.readyText = [&](const std::string& text) {
    m_nowPlaying.SetWindowText(FromAnsi(text));
    m_nowPlaying.Invalidate(true);
  };
  handlers.entriesBegin = [&](int32_t) {
    AddStatusLine(status_lines::kDoubleClickHint);
    if (count > 0) m_songList.ResetContent();
  };
  handlers.entry = [&](const std::string& entry) { m_songList.AddString(FromAnsi(entry)); };

  const StatusOutcome outcome = m_link.QueryStatus(count, handlers);
  if (outcome != StatusOutcome::Done) {
    AddStatusLine(StatusLine(outcome));
    AfterExchange();
    return;
  }
  if (current == -1) {
    // The server plays from no list.
    if (count > 0) m_songList.ResetContent();
    return;
  }
  if (m_songList.GetCurSel() != current) {
    // An entry the list does not hold: nothing selected.
    m_songList.SetCurSel(current >= 0 && current < m_songList.GetCount() ? current : -1);
  }
}

void CDeskRemoteDlg::OnRefresh() { RefreshStatus(); }

void CDeskRemoteDlg::OnTimer(unsigned id) {
  RefreshStatus();
  CDialog::OnTimer(id);
}

void CDeskRemoteDlg::OnAutoRefresh() {
  UpdateData(TRUE);
  if (m_autoRefresh)
    SetTimer(IDT_AUTO_REFRESH, m_refreshInterval);
  else
    KillTimer(IDT_AUTO_REFRESH);
  GetDlgItem(IDC_REFRESH)->EnableWindow(!m_autoRefresh);
}

void CDeskRemoteDlg::OnSongListDblClk() {
  const int index = m_songList.GetCurSel();
  if (index == LB_ERR) return;
  // No line for a closed link: nothing goes out.
  if (!m_link.IsConnected()) return;
  ExchangeScope exchange(*this);
  if (exchange.Busy()) return;
  const SendOutcome outcome = m_link.SendCommand(PlaySongListEntry, index);
  if (outcome != SendOutcome::Sent) AddStatusLine(SendLine(outcome));
  AfterExchange();
}
