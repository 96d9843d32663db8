// Where the programs find the files they share: Remote.ini and the
// handheld's timetables. Every program asks here, so an installed system has
// one answer to "which settings file, which 晴天.zxb" whichever program asks.
//
// A file next to the running program always comes first: a build folder or a
// portable copy keeps its own files and never picks up another's. After it
// come the user's folders, then the system's, as the XDG base directories
// order them. Only regular files count; a folder, FIFO or device of the right
// name is passed over. No Qt, no allocation beyond the returned paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace file_locations {

// The folder of the running program file, without a trailing '/'; empty when
// it cannot be told (no /proc).
std::string ProgramFolder();

// How a program looks for Remote.ini.
struct RemoteIniSearch {
  std::string explicitFile;    // a program's --ini FILE: used alone when given
  std::string programFolder;   // looked in first when not empty
  bool currentFolder = false;  // ./Remote.ini next (the command-line remote)
  // Whose folder under the user's and the system's configuration folders:
  // the desktop's, unless a dialog program looks for its own.
  std::string owner = "deskcue";
};

// The first Remote.ini of: `explicitFile` (taken as given, even when it does
// not exist, so the caller reports it); the program folder's; the current
// folder's (when asked); $XDG_CONFIG_HOME/<owner>/Remote.ini (else
// ~/.config/...); each folder of $XDG_CONFIG_DIRS (else /etc/xdg) + /<owner>/.
// nullopt when none exists.
std::optional<std::string> FindRemoteIni(const RemoteIniSearch& search);

// The user's folder of the handheld's timetables: $XDG_DATA_HOME/handcue
// (else ~/.local/share/handcue). It may not exist yet.
std::string UserTimetableFolder();

// The first regular file `fileName` (a bare name, "晴天.zxb") of: the program
// folder; UserTimetableFolder(); each folder of $XDG_DATA_DIRS (else
// /usr/local/share:/usr/share) + /handcue/; `packageDataFolder`. Empty folders
// are skipped. nullopt when none holds it.
std::optional<std::string> FindTimetable(std::string_view fileName,
                                         const std::string& programFolder,
                                         const std::string& packageDataFolder);

}  // namespace file_locations
