// Where a program finds its files. The program folder (the folder of the
// running program file) comes first, so a build folder or a portable copy
// keeps everything next to the program. An installed program's folder is
// /usr/bin, which holds none of them and cannot be written: each file then
// has a second place, the one the package and the user's desktop keep it in.
//
//   CAppPaths paths(QStringLiteral("deskcue"));
//   LoadSettings(paths.SettingsFile());
//   recorder.OpenOutput(0, paths.RecordingFolder() + "/录音.mp3");
//
// Folders are given without a trailing "/"; a file's path is folder + "/" +
// name. Nothing here looks in the current directory.
//
// The timetables are found by the lookup every program shares
// (settings/file_locations.h), with the package's data folder as the last
// place.
#pragma once

#include <QString>

// The full path of the running program file: the application object's when
// there is one, else the system's record of it; empty when unknown.
QString RunningProgramFile();

class CAppPaths {
 public:
  // `program` names the program's own folders ("deskcue": the user's
  // ~/.config/deskcue). `programFolder` is taken as the program folder
  // (tests, a portable copy); empty: the running program's folder.
  explicit CAppPaths(QString program = {}, QString programFolder = {});

  const QString& Program() const { return m_program; }
  // The folder of the program file, without a trailing "/".
  const QString& ProgramFolder() const { return m_programFolder; }
  // `name` in the program folder (empty when that folder is unknown).
  QString InProgramFolder(const QString& name) const;

  // Remote.ini: the program folder's; else the user's
  // ($XDG_CONFIG_HOME/<program>/Remote.ini); else the system's
  // (/etc/xdg/<program>/Remote.ini, or the folders of $XDG_CONFIG_DIRS);
  // else the program folder's path, which does not open, so the program
  // keeps its built-in settings.
  QString SettingsFile() const;

  // The folder recordings are written to: the program folder when the user
  // may write there (never the system's, /usr/bin, even for root); else the
  // user's music folder, made when missing. When neither can be had, the
  // program folder (the writer then says why the file cannot be made).
  QString RecordingFolder() const;

  // A library the program loads at run time (the encoder library): the
  // program folder's copy; else the package's own library folder, at the
  // place the build fixed relative to the installed program. Never looked up
  // on the system's library path or in the current directory.
  QString LibraryFile(const QString& name) const;

  // One of the handheld's timetables (晴天.zxb, 雨天.zxb), as every program
  // finds it (settings/file_locations.h): the program folder's copy; else
  // the user's ($XDG_DATA_HOME/handcue/, where the editor saves them); else
  // the system's ($XDG_DATA_DIRS + /handcue/); else the package's sample.
  // When none exists, the program folder's path, so a message names where
  // it was wanted.
  QString TimetableFile(const QString& name) const;

  // The package's own folders, as the build fixed them relative to the
  // program folder (an installed tree can be moved as a whole).
  QString PackageLibraryFolder() const;
  QString PackageDataFolder() const;

 private:
  QString m_program;
  QString m_programFolder;
};
