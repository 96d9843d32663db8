// The server status view: the song list, the item held ready, the refresh
// button, the auto-refresh timer and playing an entry by double-click.
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "commands/status_lines.h"
#include "deskcue/desk_remote_dlg.h"
#include "deskcue/resource.h"
#include "remote/remote_text.h"

void CDeskRemoteDlg::RefreshStatus(RefreshCause cause) {
  // A tick that comes while an exchange runs starts none: the running
  // exchange has the link.
  if (m_remote.IsBusy()) return;
  const int count = m_songList.GetCount();
  if (!m_link.IsConnected()) return;

  // The reply is read whole off the interface thread before any of it is
  // shown: a reply cut short, refused or run out of time changes neither the
  // list nor the current item and adds no hint; only its failure line shows.
  // Entries equal to the ones the list shows, in the same places, are only
  // counted, so an auto refresh of an unchanged list copies and converts
  // nothing and leaves the list box (and the user's scroll position) alone.
  int32_t current = -1;
  std::optional<std::string> readyText;
  bool begun = false;
  const SongBytes& shown = m_songBytes;
  const bool listIsShown = static_cast<size_t>(count) == shown.size();
  size_t same = 0;  // leading entries equal to the shown ones
  bool differs = false;
  // The entries from the first one that differs on. Its room is kept from
  // one refresh to the next, so a list of 10,000 titles is not allocated
  // (and its pages touched for the first time) anew on every refill.
  SongBytes& fresh = m_songSpare;
  fresh.clear();
  StatusHandlers handlers;
  handlers.current = [&](int32_t value) { current = value; };
  handlers.readyText = [&](std::string_view text) { readyText = std::string(text); };
  handlers.entriesBegin = [&](int32_t) { begun = true; };
  handlers.entries = [&](std::span<const std::string_view> run) {
    if (!differs) {
      const size_t matching = listIsShown ? shown.Matching(same, run) : 0;
      same += matching;
      run = run.subspan(matching);
      if (run.empty()) return;
      differs = true;
    }
    for (std::string_view entry : run) fresh.push_back(entry);
  };

  bool done = false;
  m_remote.RunExchange([&] {
    const commands::CommandResult<StatusOutcome> result =
        commands::QueryStatus(m_link, count, handlers);
    done = result.Succeeded();
    return result.line;
  });
  if (!done) return;  // the last good view stays

  if (current == -1) {
    // The server plays from no list.
    if (readyText) {
      m_nowPlaying.SetWindowText(FromAnsi(*readyText));
      m_nowPlaying.Invalidate(true);
    }
    if (count > 0) m_songList.ResetContent();
    m_songBytes.clear();
    return;
  }
  if (begun) {
    const size_t received = same + fresh.size();
    const bool changed = differs || !listIsShown || received != shown.size();
    // The timer repeats the hint only for a list that changed: every few
    // seconds it would otherwise push every other line out of view.
    if (changed || cause == RefreshCause::Asked) AddStatusLine(status_lines::kDoubleClickHint);
    if (changed) {
      // The shown entries before the first difference, then the new ones.
      if (same == 0) {
        std::swap(m_songBytes, fresh);  // the old list's room serves the next refresh
      } else {
        m_songBytes.resize(same);
        for (size_t i = 0; i < fresh.size(); ++i) m_songBytes.push_back(fresh[i]);
      }
      // The list box shows the kept bytes, each entry converted when it is
      // drawn or read: a refill costs the same for ten entries or 10,000.
      m_songList.SetItemSource(static_cast<int>(m_songBytes.size()), [this](int i) {
        return i >= 0 && static_cast<size_t>(i) < m_songBytes.size()
                   ? FromAnsi(m_songBytes[static_cast<size_t>(i)])
                   : CString();
      });
    }
  }
  if (m_songList.GetCurSel() != current) {
    // An entry the list does not hold: nothing selected.
    m_songList.SetCurSel(current >= 0 && current < m_songList.GetCount() ? current : -1);
  }
}

void CDeskRemoteDlg::OnRefresh() { RefreshStatus(); }

void CDeskRemoteDlg::OnTimer(unsigned id) {
  RefreshStatus(RefreshCause::Auto);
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
  int index = m_songList.GetCurSel();
  // The entry the user double-clicked, as the list showed it then. A
  // double-click held during a refresh that changed the list is played by
  // that entry, not by its row: where the list still has it, else where it
  // went (the place nearest its row), else not at all.
  CString aimed;
  const int row = m_songList.GetDblClkItem(&aimed);
  if (row != LB_ERR) {
    const int count = m_songList.GetCount();
    index = LB_ERR;
    if (row < count && m_songList.GetText(row) == aimed) {
      index = row;
    } else {
      for (int distance = 1; index == LB_ERR && (row - distance >= 0 || row + distance < count);
           ++distance) {
        if (row - distance >= 0 && row - distance < count &&
            m_songList.GetText(row - distance) == aimed)
          index = row - distance;
        else if (row + distance < count && m_songList.GetText(row + distance) == aimed)
          index = row + distance;
      }
    }
    if (index == LB_ERR) {
      AddStatusLine(status_lines::kSongGone);
      return;
    }
    if (m_songList.GetCurSel() != index) m_songList.SetCurSel(index);
  }
  if (index == LB_ERR) return;
  // No line for a closed link: nothing goes out.
  if (!m_link.IsConnected()) return;
  m_remote.RunExchange([&] { return commands::PlaySongListEntry(m_link, index).line; });
}
