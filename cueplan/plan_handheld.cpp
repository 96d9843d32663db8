/*
 * Works out where timetables are stored for the handheld and saves copies of the open one there.
 * The naming and folder functions build the target path, and PlanWindow::SaveForHandheld checks
 * it, asks before replacing a file and writes it. SuggestedSavePath and FreePathBeside only
 * propose a path; they write no timetable.
 */
#include "cueplan/plan_handheld.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>

#include "cueplan/plan_document.h"
#include "cueplan/plan_window.h"
#include "schedule/zxb_writer.h"
#include "settings/file_locations.h"

QString HandheldTimetableName(HandheldTimetable which) {
  return which == HandheldTimetable::Sunny ? QStringLiteral("晴天.zxb")
                                           : QStringLiteral("雨天.zxb");
}

QString HandheldTimetableTitle(HandheldTimetable which) {
  return which == HandheldTimetable::Sunny ? QStringLiteral("晴天作息表")
                                           : QStringLiteral("雨天作息表");
}

QString HandheldTimetableFolder() {
  return QFile::decodeName(QByteArray::fromStdString(file_locations::UserTimetableFolder()));
}

QString SuggestedSavePath(const QString& documentPath, const QString& untitledName) {
  if (!documentPath.isEmpty()) {
    const QFileInfo own(documentPath);
    const QFileInfo folder(own.absolutePath());
    // Write permission on the folder is what counts here, since creating a new file in it needs
    // that.
    if (folder.isDir() && folder.isWritable()) return documentPath;
  }
  const QString handheld = HandheldTimetableFolder();
  // The file dialog opens in an existing folder only.
  if (handheld.isEmpty() || !QDir().mkpath(handheld)) return documentPath;
  return handheld + '/' +
         (documentPath.isEmpty() ? untitledName : QFileInfo(documentPath).fileName());
}

QString FreePathBeside(const QString& path) {
  const QFileInfo file(path);
  const QString suffix = file.suffix().isEmpty() ? QString() : '.' + file.suffix();
  // Only the last suffix is split off, so "a.b.zxb" leads to "a.b (2).zxb".
  const QString stem = file.absolutePath() + '/' + file.completeBaseName();
  for (int n = 2; n < 1000; ++n) {
    const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
    // exists() follows links and is false for one whose target is gone, so links are tested
    // separately to count such a name as taken.
    if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink()) return candidate;
  }
  return path;
}

bool PlanWindow::SaveForHandheld(HandheldTimetable which) {
  const QString folder = HandheldTimetableFolder();
  const QString title = HandheldTimetableTitle(which);
  // Checked before the path is built, as an empty folder would give a path directly under the
  // root.
  if (folder.isEmpty()) {
    m_prompts->Error(this, QStringLiteral("找不到用户的主文件夹（没有设置 HOME），"
                                          "无法保存手持机的%1。")
                               .arg(title));
    return false;
  }
  const QString path = folder + '/' + HandheldTimetableName(which);
  // The document is that file already: an ordinary save, with its checks.
  if (!m_doc->Path().isEmpty() && QFileInfo(path) == QFileInfo(m_doc->Path())) return Save();
  // mkpath also succeeds when the folder is already there, so only a real failure ends the save.
  if (!QDir().mkpath(folder)) {
    m_prompts->Error(this,
                     QStringLiteral("无法建立文件夹“%1”，手持机的%2没有保存。").arg(folder, title));
    return false;
  }
  // The question comes only when a file would be replaced, and declining it returns false with
  // nothing written.
  if (QFileInfo::exists(path) &&
      !m_prompts->Confirm(this, QStringLiteral("手持机已经有%1“%2”。\n"
                                               "要用现在编辑的作息表替换它吗？")
                                    .arg(title, path)))
    return false;
  // A copy: the document keeps its own file and its unsaved state.
  const ZxbSaveResult result = SaveZxbFile(path.toStdString(), m_doc->Zxb(),
                                           m_calls ? *m_calls : atomic_file::SystemCalls());
  // The document's path and clean mark are untouched either way, so success and failure differ
  // only in the message and the result.
  if (!result.Ok()) {
    m_prompts->Error(this, QString::fromStdString(DescribeZxbSave(result, path.toStdString())));
    return false;
  }
  statusBar()->showMessage(QStringLiteral("已保存为手持机的%1：%2").arg(title, path), 8000);
  return true;
}
