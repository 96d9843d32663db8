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
  // A start that failed (the recorder told why) opens no file, so an earlier
  // take stays on disk and box 1022 keeps what it had; the buttons swap all
  // the same. Only a file made for this take is offered afterwards.
  m_recordingPath.clear();
  m_recordingStarted = m_recorder.StartRecording(0, 44100, 16);  // mono
  if (m_recordingStarted) {
    const CString path = m_paths.RecordingFolder() + '/' + QString::fromUtf8(kRecordingFileName);
    if (m_recorder.OpenOutput(0, path)) m_recordingPath = path;
  }
  GetDlgItem(IDC_STOP_RECORDING)->EnableWindow(true);
  GetDlgItem(IDC_START_RECORDING)->EnableWindow(false);
}

void CDeskRemoteDlg::OnStopRecording() {
  UpdateData(TRUE);
  m_recorder.StopRecording();
  GetDlgItem(IDC_STOP_RECORDING)->EnableWindow(false);
  GetDlgItem(IDC_START_RECORDING)->EnableWindow(true);
  // After a failed start box 1022 keeps what it had; after a take whose file
  // could not be made it is emptied.
  if (m_recordingStarted) m_fileName = m_recordingPath;
  m_recordingStarted = false;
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
