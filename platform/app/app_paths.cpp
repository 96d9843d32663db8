#include "platform/app/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>
#include <optional>
#include <string>

#include "settings/file_locations.h"

// Set by the build: the package's library and data folders relative to the
// folder the programs are installed in ("../lib/<arch>/deskcue"), and the
// folders themselves as installed ("/usr/bin", "/usr/lib/<arch>/deskcue").
#if !defined(CUE_PKG_LIBDIR_FROM_BINDIR) || !defined(CUE_PKG_DATADIR_FROM_BINDIR) || \
    !defined(CUE_INSTALL_BINDIR) || !defined(CUE_INSTALL_PKG_LIBDIR) ||              \
    !defined(CUE_INSTALL_PKG_DATADIR)
#error "the package's folders must be defined by the build"
#endif

QString RunningProgramFile() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? QString() : QString::fromStdString(exe.string());
}

namespace {
QString FolderOfRunningProgram() {
  const QString file = RunningProgramFile();
  const qsizetype slash = file.lastIndexOf('/');
  return slash > 0 ? file.left(slash) : file.left(slash + 1);
}

QString WithoutTrailingSlash(QString folder) {
  while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
  return folder;
}

bool IsFile(const QString& path) { return QFileInfo(path).isFile(); }
}  // namespace

CAppPaths::CAppPaths(QString program, QString programFolder)
    : m_program(std::move(program)),
      m_programFolder(WithoutTrailingSlash(programFolder.isEmpty() ? FolderOfRunningProgram()
                                                                   : std::move(programFolder))) {}

QString CAppPaths::InProgramFolder(const QString& name) const {
  // An unknown program folder holds nothing (and is never the current one).
  if (m_programFolder.isEmpty()) return QString();
  if (m_programFolder == QLatin1String("/")) return m_programFolder + name;
  return m_programFolder + '/' + name;
}

QString CAppPaths::SettingsFile() const {
  static const QString kName = QStringLiteral("Remote.ini");
  const QString own = InProgramFolder(kName);
  // Anything of that name in the program folder is the program's, even a
  // file it cannot read: a portable copy never picks up another's settings.
  if (QFileInfo::exists(own) || m_program.isEmpty()) return own;
  // Then the user's folder and the system's, looked up as every program of
  // the system looks them up.
  file_locations::RemoteIniSearch search;
  search.owner = QFile::encodeName(m_program).toStdString();
  const std::optional<std::string> found = file_locations::FindRemoteIni(search);
  return found ? QFile::decodeName(QByteArray::fromStdString(*found)) : own;
}

QString CAppPaths::RecordingFolder() const {
  // The system's program folder is never written to, not even by root.
  const QFileInfo own(m_programFolder);
  if (own.isDir() && own.isWritable() &&
      own.canonicalFilePath() != QFileInfo(QStringLiteral(CUE_INSTALL_BINDIR)).canonicalFilePath())
    return m_programFolder;
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  if (!music.isEmpty() && QDir().mkpath(music)) return WithoutTrailingSlash(music);
  return m_programFolder;
}

QString CAppPaths::LibraryFile(const QString& name) const {
  const QString own = InProgramFolder(name);
  if (IsFile(own)) return own;
  return PackageLibraryFolder() + '/' + name;
}

QString CAppPaths::TimetableFile(const QString& name) const {
  const std::optional<std::string> found = file_locations::FindTimetable(
      name.toStdString(), QFile::encodeName(m_programFolder).toStdString(),
      QFile::encodeName(PackageDataFolder()).toStdString());
  return found ? QFile::decodeName(QByteArray::fromStdString(*found)) : InProgramFolder(name);
}

// Relative to the program folder; where that is unknown, the folders the
// package installs, never anything relative to the current directory.
QString CAppPaths::PackageLibraryFolder() const {
  if (m_programFolder.isEmpty()) return QStringLiteral(CUE_INSTALL_PKG_LIBDIR);
  return QDir::cleanPath(InProgramFolder(QStringLiteral(CUE_PKG_LIBDIR_FROM_BINDIR)));
}

QString CAppPaths::PackageDataFolder() const {
  if (m_programFolder.isEmpty()) return QStringLiteral(CUE_INSTALL_PKG_DATADIR);
  return QDir::cleanPath(InProgramFolder(QStringLiteral(CUE_PKG_DATADIR_FROM_BINDIR)));
}
