// The server status view: the song list, the item held ready, the refresh
// button, the auto-refresh timer and playing an entry by double-click.
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "deskcue/desk_remote_dlg.h"
#include "deskcue/resource.h"
#include "link/status_lines.h"
#include "link/wire.h"
#include "remote/remote_text.h"

namespace {
// Entries read off the interface thread reach the song list in batches of
// this many, so the list fills while the rest of the reply is still read.
constexpr size_t kEntryBatch = 256;
}  // namespace

void CDeskRemoteDlg::RefreshStatus() {
  // A tick that comes while an exchange runs starts none: the running
  // exchange has the link.
  if (m_remote.IsBusy()) return;
  const int count = m_songList.GetCount();
  if (!m_link.IsConnected()) return;

  // The reply is read off the interface thread; what it shows is posted to
  // the window in the order it was read.
  CExchangeRunner& runner = m_remote.Runner();
  int32_t current = -1;
  // Entries equal to the ones the list shows, in the same places, change
  // nothing (an auto refresh of an unchanged list converts nothing and keeps
  // the user's scroll position). From the first entry that differs on, the
  // list is emptied and filled anew: the entries before it, then each one
  // read. Entries go to the window as code page bytes and are converted
  // there, while the rest of the reply is read.
  const SongBytes& shown = m_songBytes;
  const bool listIsShown = static_cast<size_t>(count) == shown.size();
  bool begun = false;
  size_t received = 0;
  bool refill = false;
  SongBytes fresh;  // the new m_songBytes, once refilling
  std::vector<std::string> batch;
  auto flush = [&] {
    if (batch.empty()) return;
    runner.Post(
        [this, entries = std::move(batch)] { m_songList.AddStrings(FromAnsiList(entries)); });
    batch = {};
  };
  StatusHandlers handlers;
  handlers.current = [&](int32_t value) { current = value; };
  handlers.readyText = [&](std::string_view text) {
    runner.Post([this, item = FromAnsi(std::string(text))] {
      m_nowPlaying.SetWindowText(item);
      m_nowPlaying.Invalidate(true);
    });
  };
  handlers.entriesBegin = [&](int32_t) {
    begun = true;
    runner.Post([this] { AddStatusLine(status_lines::kDoubleClickHint); });
  };
  handlers.entries = [&](std::span<const std::string_view> run) {
    if (!refill) {
      const size_t same = listIsShown ? shown.Matching(received, run) : 0;
      received += same;
      run = run.subspan(same);
      if (run.empty()) return;
      refill = true;
      runner.Post([this, count] {
        if (count > 0) m_songList.ResetContent();
      });
      fresh = shown;
      fresh.resize(received);
      batch = shown.Head(received);
    }
    for (std::string_view entry : run) {
      ++received;
      fresh.push_back(entry);
      batch.emplace_back(entry);
      if (batch.size() >= kEntryBatch) flush();
    }
  };

  StatusOutcome outcome = StatusOutcome::Done;
  m_remote.RunExchange([&] {
    outcome = m_link.QueryStatus(count, handlers);
    flush();  // entries read before a cut stay in the list
    return outcome == StatusOutcome::Done ? nullptr : StatusLine(outcome);
  });
  if (refill) {
    m_songBytes = std::move(fresh);
  } else if (begun && (!listIsShown || received != shown.size())) {
    // Fewer entries came than the list shows (the reply ended early or was
    // cut): the list holds just those.
    m_songBytes.resize(listIsShown ? received : 0);
    if (count > 0) m_songList.ResetContent();
    m_songList.AddStrings(FromAnsiList(m_songBytes.Head(m_songBytes.size())));
  }
  if (outcome != StatusOutcome::Done) return;
  if (current == -1) {
    // The server plays from no list.
    if (count > 0) m_songList.ResetContent();
    m_songBytes.clear();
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
  if (m_remote.IsBusy()) return;
  const int index = m_songList.GetCurSel();
  if (index == LB_ERR) return;
  // No line for a closed link: nothing goes out.
  if (!m_link.IsConnected()) return;
  m_remote.RunExchange([&] {
    const SendOutcome outcome = m_link.SendCommand(PlaySongListEntry, index);
    return outcome == SendOutcome::Sent ? nullptr : SendLine(outcome);
  });
}
