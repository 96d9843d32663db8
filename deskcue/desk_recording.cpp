// The recording group's buttons: the recorder records "录音.mp3" in the
// program folder (installed: the user's music folder) and reports its own
// problems; after a stop the file it wrote stands in the file name box,
// ready to be heard and uploaded. The mixer
// button opens a Linux recording mixer when one is installed.
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "deskcue/desk_remote_dlg.h"
#include "deskcue/resource.h"

namespace {
constexpr const char* kRecordingFileName = "录音.mp3";

// A recording mixer of the desktop, in the order tried: a graphical one,
// then the terminal's ALSA mixer in a terminal window.
void StartRecordingMixer() {
  const QString pavucontrol = QStandardPaths::findExecutable(QStringLiteral("pavucontrol"));
  if (!pavucontrol.isEmpty()) {
    // Its recording tab.
    QProcess::startDetached(pavucontrol, {QStringLiteral("--tab=2")});
    return;
  }
  const QString alsamixer = QStandardPaths::findExecutable(QStringLiteral("alsamixer"));
  if (alsamixer.isEmpty()) return;
  for (const char* terminal : {"x-terminal-emulator", "xterm"}) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(terminal));
    if (path.isEmpty()) continue;
    QProcess::startDetached(
        path, {QStringLiteral("-e"), alsamixer, QStringLiteral("-V"), QStringLiteral("capture")});
    return;
  }
}
}  // namespace

void CDeskRemoteDlg::OnStartRecording() {
  m_recorder.StartRecording(0, 44100, 16);  // mono
  const CString path = m_paths.RecordingFolder() + '/' + QString::fromUtf8(kRecordingFileName);
  // Only a file made for this take is offered afterwards: where it could not
  // be made, an older take of the same name may still lie there.
  m_recordingPath = m_recorder.OpenOutput(0, path) ? path : CString();
  GetDlgItem(IDC_STOP_RECORDING)->EnableWindow(true);
  GetDlgItem(IDC_START_RECORDING)->EnableWindow(false);
}

void CDeskRemoteDlg::OnStopRecording() {
  UpdateData(TRUE);
  m_recorder.StopRecording();
  GetDlgItem(IDC_STOP_RECORDING)->EnableWindow(false);
  GetDlgItem(IDC_START_RECORDING)->EnableWindow(true);
  m_fileName = m_recordingPath;
  UpdateData(FALSE);
}

void CDeskRemoteDlg::OnRecordingControl() { StartRecordingMixer(); }

bool CDeskRemoteDlg::IsBeingRecorded(const QString& fileName) const {
  const int status = m_recorder.GetStatus();
  if (m_recordingPath.isEmpty() ||
      (status != CWaveRecorder::StatusRecording && status != CWaveRecorder::StatusStopping))
    return false;
  // The same file by any name: relative to the program folder (the current
  // directory), through a link, or with "." and ".." in it.
  auto identity = [](const QString& name) {
    const QFileInfo info(name);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
  };
  return identity(fileName) == identity(m_recordingPath);
}
