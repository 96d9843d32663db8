// A status refresh of a 10,000-entry song list through the desktop dialog,
// against the bare link exchange of the same reply in the same run: a
// refresh that brings the list the box shows (an auto refresh's usual case),
// and one that fills the box anew (the box emptied before each; goal <= 1 ms);
// what the exchange runner alone costs; and the refill with the dialog on
// screen and the list drawn, against a bare QListWidget filled with the same
// entries and drawn.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/bench_timing.h"
#include "deskcue/desk_remote_dlg.h"
#include "deskcue/resource.h"
#include "link/control_link.h"
#include "platform/ui/controls.h"
#include "platform/ui/exchange_runner.h"
#include "remote/remote_text.h"
#include "sim/bell_server.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int entries = 10000, runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

  bellsim::Options options;
  options.songs.clear();
  for (int i = 0; i < entries; ++i)
    options.songs.push_back("第" + std::to_string(i + 1) + "首 校园歌曲");
  options.current = entries / 2;
  options.historyLimit = 100;
  bellsim::CBellServer server(options);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "refresh_bench: %s\n", error.c_str());
    return 1;
  }

  QTemporaryDir folder;
  CDeskRemoteDlg dlg;
  dlg.SetProgramFolder(folder.path());
  dlg.SetServerPort(server.Port());
  dlg.Create();
  // 开始连接 to the address the dialog starts with (127.0.0.1); a status
  // exchange follows it.
  qobject_cast<QAbstractButton*>(dlg.ControlWidget(IDC_CONNECT))->click();
  auto& songList = dynamic_cast<CListBox&>(*dlg.GetDlgItem(IDC_SONG_LIST));
  dlg.RefreshStatus();
  if (songList.GetCount() != entries) {
    std::fprintf(stderr, "refresh_bench: the song list holds %d entries\n", songList.GetCount());
    return 1;
  }

  CControlLink link;
  if (link.Connect("127.0.0.1", server.Port()) != ConnectOutcome::Connected) return 1;
  StatusHandlers count;
  size_t received = 0;
  count.entries = [&](std::span<const std::string_view> run) { received += run.size(); };

  // An exchange runner like the dialog's, for what the runner alone costs.
  CExchangeRunner runner;
  double bareMs = 0, sameMs = 0, refillMs = 0, runnerMs = 0;
  // Alternate them so all see the same machine load.
  for (int round = 0; round < 3; ++round) {
    bareMs += bench::MedianMs(runs, [&] { link.QueryStatus(entries, count); });
    sameMs += bench::MedianMs(runs, [&] { dlg.RefreshStatus(); });
    refillMs += bench::MedianMs(runs, [&] {
      songList.ResetContent();
      dlg.RefreshStatus();
    });
    // What the exchange runner itself costs: an empty call.
    runnerMs += bench::MedianMs(runs, [&] { runner.Run([] {}); });
  }
  bareMs /= 3;
  runnerMs /= 3;
  sameMs /= 3;
  refillMs /= 3;
  if (songList.GetCount() != entries) return 1;
  std::printf("status refresh of %d entries, bare link exchange %.2f ms:\n", entries, bareMs);
  std::printf("  the same list again, through the dialog: %6.2f ms, ratio %.2f (goal <= 1.5)\n",
              sameMs, sameMs / bareMs);
  std::printf("  the list filled anew, through the dialog: %6.2f ms, ratio %.2f (goal <= 1 ms)\n",
              refillMs, refillMs / bareMs);
  std::printf("  the exchange runner with an empty call:     %6.3f ms\n", runnerMs);

  // On screen: the refill and the list drawn, against a bare list widget
  // given the same entries (converted from the same bytes) and drawn.
  dlg.dialog()->show();
  QApplication::processEvents();
  QWidget* songListWidget = dlg.ControlWidget(IDC_SONG_LIST);
  const double shownMs = bench::MedianMs(runs, [&] {
    songList.ResetContent();
    dlg.RefreshStatus();
    songListWidget->repaint();
  });
  std::vector<std::string> bytes;
  for (const std::string& song : options.songs) bytes.push_back(*codepage::Utf8ToAnsi(song));
  QListWidget bare;
  bare.resize(songListWidget->size());
  bare.show();
  const double bareListMs = bench::MedianMs(runs, [&] {
    bare.clear();
    bare.addItems(FromAnsiList(bytes));
    bare.repaint();
  });
  std::printf(
      "  on screen, the list filled anew and drawn:  %6.2f ms; a bare QListWidget filled with "
      "the same entries and drawn %.2f ms; ratio %.2f\n",
      shownMs, bareListMs, shownMs / bareListMs);
  link.Leave();
  qobject_cast<QAbstractButton*>(dlg.ControlWidget(IDC_DISCONNECT))->click();
  return 0;
}
