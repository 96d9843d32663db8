// A status refresh of a 10,000-entry song list through the desktop dialog
// (the song list emptied and filled again each time), against the bare link
// exchange of the same reply in the same run.
#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "deskcue/desk_remote_dlg.h"
#include "link/control_link.h"
#include "sim/bell_server.h"

namespace {

template <class F>
double MedianMs(int runs, F&& f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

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
  dlg.Create();
  if (dlg.m_link.Connect("127.0.0.1", server.Port()) != ConnectOutcome::Connected) return 1;
  dlg.RefreshStatus();
  if (dlg.m_songList.GetCount() != entries) {
    std::fprintf(stderr, "refresh_bench: the song list holds %d entries\n",
                 dlg.m_songList.GetCount());
    return 1;
  }

  CControlLink link;
  if (link.Connect("127.0.0.1", server.Port()) != ConnectOutcome::Connected) return 1;
  StatusHandlers count;
  int received = 0;
  count.entry = [&](const std::string&) { ++received; };

  double bareMs = 0, dialogMs = 0;
  // Alternate the two so both see the same machine load.
  for (int round = 0; round < 3; ++round) {
    bareMs += MedianMs(runs, [&] { link.QueryStatus(entries, count); });
    dialogMs += MedianMs(runs, [&] { dlg.RefreshStatus(); });
  }
  bareMs /= 3;
  dialogMs /= 3;
  std::printf(
      "status refresh of %d entries: through the dialog %.1f ms, bare link exchange %.1f ms, ratio "
      "%.2f\n",
      entries, dialogMs, bareMs, dialogMs / bareMs);
  link.Leave();
  dlg.m_link.Leave();
  return 0;
}
