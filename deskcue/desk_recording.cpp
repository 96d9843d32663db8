// The recording group's buttons: the recorder records "录音.mp3" in the
// program folder (installed: the user's music folder) and reports its own
// problems; after a stop the file it wrote stands in the file name box,
// ready to be heard and uploaded. The mixer
// button opens a Linux recording mixer, or says what to install.
#include <QDialog>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "deskcue/desk_remote_dlg.h"
#include "deskcue/resource.h"
#include "platform/ui/message_box.h"

namespace {
constexpr const char* kRecordingFileName = "录音.mp3";

constexpr const char* kNoMixer =
    "没有找到录音控制程序。请安装 pavucontrol（PulseAudio 音量控制），"
    "或者安装 alsa-utils，用其中的 alsamixer 选择录音输入和音量。";
constexpr const char* kNoTerminal =
    "alsamixer 要在终端窗口中运行，但没有找到终端程序。请安装 xterm，"
    "或者安装 pavucontrol（PulseAudio 音量控制）。";
constexpr const char* kMixerNotStarted = "无法启动录音控制程序 %1。";

// Starts a recording mixer of the desktop, in the order tried: a graphical
// one, then the terminal's ALSA mixer in a terminal window. What kept it
// from starting, for the user; empty when one started.
QString StartRecordingMixer() {
  auto start = [](const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments)
               ? QString()
               : QString::fromUtf8(kMixerNotStarted).arg(program);
  };
  const QString pavucontrol = QStandardPaths::findExecutable(QStringLiteral("pavucontrol"));
  if (!pavucontrol.isEmpty()) return start(pavucontrol, {QStringLiteral("--tab=2")});  // recording
  const QString alsamixer = QStandardPaths::findExecutable(QStringLiteral("alsamixer"));
  if (alsamixer.isEmpty()) return QString::fromUtf8(kNoMixer);
  for (const char* terminal : {"x-terminal-emulator", "xterm"}) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(terminal));
    if (path.isEmpty()) continue;
    return start(
        path, {QStringLiteral("-e"), alsamixer, QStringLiteral("-V"), QStringLiteral("capture")});
  }
  return QString::fromUtf8(kNoTerminal);
}
}  // namespace

void CDeskRemoteDlg::OnStartRecording() {
  // A start that failed (the recorder told why) opens no file, so an earlier
  // take stays on disk and box 1022 keeps what it had; the buttons swap all
  // the same. Only a file made for this take is offered afterwards.
  m_recordingPath.clear();
  // A recording the recorder ends by itself (its device went silent, its
  // file could not be written) leaves the buttons and box 1022 as a press on
  // 停止录音 would, before the recorder says why.
  m_recorder.SetStoppedHandler([this] { OnStopRecording(); });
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

void CDeskRemoteDlg::OnRecordingControl() {
  // Without a mixer the button would do nothing at all: say what to install.
  const QString problem = StartRecordingMixer();
  if (!problem.isEmpty()) ShowMessageBox(dialog(), problem, {}, MB_OK | MB_ICONINFORMATION);
}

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
