// Upload of a 64 MiB file through the desktop dialog (上传并播放, with its
// progress bar shown and painted) against CControlLink::UploadFile alone,
// both to the stand-in server on 127.0.0.1, alternately in the same run.
//
//   upload_bench [RUNS]
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/bench_timing.h"
#include "commands/status_lines.h"
#include "deskcue/desk_remote_dlg.h"
#include "deskcue/resource.h"
#include "link/control_link.h"
#include "link/upload_file.h"
#include "platform/ui/controls.h"
#include "sim/bell_server.h"

namespace {

// Writes a test file, starts the server in this process and times the same upload by two routes:
// the dialog's own handler and a separate CControlLink. The using-declaration makes that handler
// callable from main, so no button press is simulated. Dialog and link each connect once
// beforehand and stay connected, which keeps connecting out of the timings. Each route's result
// feeds allDone, and one failed upload suppresses the figures.
class BenchDlg : public CDeskRemoteDlg {
 public:
  using CDeskRemoteDlg::OnUploadAndPlay;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  constexpr qint64 kSize = 64 << 20;

  QTemporaryDir folder;
  const QString path = folder.path() + "/upload.mp3";
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    for (qint64 done = 0; done < kSize; done += static_cast<qint64>(block.size()))
      file.write(block.data(), static_cast<qint64>(block.size()));
  }

  bellsim::Options options;
  options.historyLimit = 100;
  bellsim::CBellServer server(options);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "upload_bench: %s\n", error.c_str());
    return 1;
  }

  BenchDlg dlg;
  dlg.SetProgramFolder(folder.path());
  dlg.SetServerPort(server.Port());
  dlg.Create();
  dlg.dialog()->show();
  QApplication::processEvents();
  // 开始连接 to the address the dialog starts with (127.0.0.1).
  qobject_cast<QAbstractButton*>(dlg.ControlWidget(IDC_CONNECT))->click();
  const auto& statusList = dynamic_cast<const CListBox&>(*dlg.GetDlgItem(IDC_STATUS_LIST));
  if (statusList.GetText(statusList.GetCount() - 1) != QString::fromUtf8(status_lines::kConnected))
    return 1;
  dlg.SetDlgItemText(IDC_FILE_NAME, path);

  CControlLink link;
  if (link.Connect("127.0.0.1", server.Port()) != ConnectOutcome::Connected) return 1;
  const std::string name = "upload.mp3";

  bool allDone = true;
  double bareMs = 0, dialogMs = 0;
  // Alternate the two so both see the same machine load.
  for (int round = 0; round < 3; ++round) {
    bareMs += bench::MedianMs(runs, [&] {
      // Opened as the dialog opens it.
      UploadFileOpen opened = OpenUploadFile(QFile::encodeName(path).toStdString());
      allDone =
          allDone && opened && link.UploadFile(std::move(opened.file), name) == UploadOutcome::Done;
    });
    dialogMs += bench::MedianMs(runs, [&] {
      dlg.OnUploadAndPlay();
      allDone = allDone && statusList.GetText(0) == QString::fromUtf8(status_lines::kUploadDone);
    });
  }
  if (!allDone) {
    std::fprintf(stderr, "upload_bench: an upload did not end with %s\n",
                 status_lines::kUploadDone);
    return 1;
  }
  bareMs /= 3;
  dialogMs /= 3;
  const double mib = static_cast<double>(kSize) / (1 << 20);
  std::printf(
      "upload of %.0f MiB: through the dialog %.0f ms (%.0f MiB/s), UploadFile alone %.0f ms "
      "(%.0f MiB/s), throughput ratio %.2f\n",
      mib, dialogMs, mib / dialogMs * 1000, bareMs, mib / bareMs * 1000, bareMs / dialogMs);
  link.Leave();
  qobject_cast<QAbstractButton*>(dlg.ControlWidget(IDC_DISCONNECT))->click();
  return 0;
}
