// The file group: choosing a file, local preview, upload and play.
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <atomic>
#include <optional>
#include <string>

#include "commands/commands.h"
#include "commands/status_lines.h"
#include "deskcue/desk_remote_dlg.h"
#include "link/upload_file.h"
#include "platform/ui/message_box.h"
#include "remote/remote_text.h"

namespace {

constexpr const char* kAbandonUploadQuestion = "文件正在上传,放弃上传并退出程序吗?";

// The open-file dialog's filters: description, then the patterns. On Linux
// names are case sensitive, so each pattern is offered in upper and lower
// case; the dialog shows the descriptions alone.
struct FileFilter {
  const char* description;
  const char* patterns;
};
constexpr FileFilter kMusicFilters[] = {
    {"所有音乐格式",
     "*.MOD;*.S3M;*.XM;*.IT;*.MID;*.RMI;*.SGT;*.WAV;*.MP2;*.MP3;*.OGG;*.WMA;*.ASF;*.AIFF;*.FSB;*."
     "OXM"},
    {"波形文件WAV (*.WAV)", "*.WAV"},
    {"MP3/MP2音频 (*.MP3 *.MP2)", "*.MP2;*.MP3"},
    {"OGG音频文件 (*.OGG)", "*.OGG"},
    {"WMA音频格式 (*.WMA *.ASF)", "*.WMA;*.ASF"},
    {"MOD音频格式 (*.MOD)", "*.MOD"},
    {"AIFF音频格式(*.AIFF)", "*.AIFF"},
    {"MIDI音频格式(*.MID,*.RMI,*.SGT)", "*.MID;*.RMI;*.SGT"},
    {"所有文件 (*.*)", "*.*"},
};

}  // namespace

QStringList MusicFileFilters() {
  QStringList filters;
  for (const FileFilter& filter : kMusicFilters) {
    QStringList patterns;
    const QString windowsPatterns = QString::fromUtf8(filter.patterns);
    if (windowsPatterns == QLatin1String("*.*")) {
      patterns << QStringLiteral("*");  // every file, with or without an extension
    } else {
      const QStringList upper = windowsPatterns.split(';');
      patterns << upper;
      for (const QString& pattern : upper) patterns << pattern.toLower();
    }
    filters << QString::fromUtf8(filter.description) + QStringLiteral(" (") + patterns.join(' ') +
                   QStringLiteral(")");
  }
  return filters;
}

void CDeskRemoteDlg::OnBrowse() {
  QString chosen;
  if (m_chooseFile) {
    chosen = m_chooseFile(dialog());
  } else {
    const QStringList filters = MusicFileFilters();
    QString selected = filters.front();
    chosen = QFileDialog::getOpenFileName(dialog(), QStringLiteral("请选择音乐文件"), QString(),
                                          filters.join(QStringLiteral(";;")), &selected,
                                          QFileDialog::HideNameFilterDetails);
  }
  if (!chosen.isEmpty()) {
    // What was typed in the other controls is taken first, so that showing
    // the members loses nothing.
    UpdateData(TRUE);
    m_fileName = chosen;
    UpdateData(FALSE);
  }
  QDir::setCurrent(m_currentFolder);
}

void CDeskRemoteDlg::OnPreviewFile() {
  UpdateData(TRUE);
  if (m_fileName.isEmpty()) return;
  // A relative name is taken from the current directory (see m_currentFolder).
  const QFileInfo file(m_fileName);
  // The desktop's opener reports nowhere the user looks: a name that is no
  // file would do nothing visible, a folder would open a file manager.
  QString problem;
  if (!file.exists())
    problem = QStringLiteral("找不到文件“%1”。").arg(file.absoluteFilePath());
  else if (!file.isFile())
    problem = QStringLiteral("“%1”不是普通文件，不能试听。").arg(file.absoluteFilePath());
  if (!problem.isEmpty()) {
    ShowMessageBox(dialog(), problem, {}, MB_OK | MB_ICONINFORMATION);
    return;
  }
  const QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
  if (m_openDocument)
    m_openDocument(url);
  else
    QDesktopServices::openUrl(url);
}

void CDeskRemoteDlg::OnUploadAndPlay() {
  if (m_remote.IsBusy()) return;
  UpdateData(TRUE);
  if (m_fileName.isEmpty()) {
    AddStatusLine(status_lines::kFileNameEmpty);
    return;
  }
  if (!m_link.IsConnected()) {
    AddStatusLine(status_lines::kNotConnected);
    return;
  }
  // The file being recorded is not finished until the recorder has closed
  // it: sent now, the server would get a take cut short.
  if (IsBeingRecorded(m_fileName)) {
    AddStatusLine(status_lines::kUploadWhileRecording);
    return;
  }
  // Only a regular file: a folder, a pipe, a device or a socket is refused
  // before anything is sent, and opening never waits.
  UploadFileOpen opened = OpenUploadFile(QFile::encodeName(m_fileName).toStdString());
  if (!opened) {
    AddStatusLine(status_lines::kFileOpenFailed);
    return;
  }
  const std::optional<std::string> name = ToAnsi(QFileInfo(m_fileName).fileName());
  if (!name) {
    AddStatusLine(status_lines::kFileNameNotEncodable);
    return;  // the file closes with `opened`
  }

  // The content goes out off the interface thread; the bar follows through
  // the runner, one step per new position, painted while the upload goes on.
  CExchangeRunner& runner = m_remote.Runner();
  bool barShown = false;  // interface thread only
  int lastPosition = -1;  // the call's
  UploadHandlers handlers;
  handlers.accepted = [&](uint32_t) {
    runner.Post([&] {
      m_progress.ShowWindow(SW_SHOW);
      barShown = true;
    });
  };
  handlers.progress = [&](uint64_t bytesSent, uint64_t total) {
    // The share sent so far in percent; 64-bit, so no 32-bit size overflows.
    const int position = static_cast<int>(bytesSent * 100 / total);
    if (position == lastPosition) return;
    lastPosition = position;
    runner.Post([this, position] { m_progress.SetPos(position); });
  };
  // A close request (Esc, the close box) while the file goes out asks
  // whether to abandon the upload; if so the connection ends at the next
  // piece (the server sees it lost, as for a pulled cable), the line says
  // so, and then the program ends as a close does.
  std::atomic<bool> abandon{false};
  bool closeAfter = false;
  handlers.keepGoing = [&] { return !abandon.load(); };
  auto onCloseRequest = [&] {
    if (closeAfter) return;
    if (ShowMessageBox(dialog(), QString::fromUtf8(kAbandonUploadQuestion), {},
                       MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    closeAfter = true;
    abandon = true;
  };
  m_remote.RunExchange(
      [&] {
        const char* line = commands::Upload(m_link, std::move(opened.file), *name, handlers).line;
        runner.Post([&] {
          if (barShown) m_progress.ShowWindow(SW_HIDE);
        });
        return line;
      },
      onCloseRequest);
  if (closeAfter) OnCancel();
}
